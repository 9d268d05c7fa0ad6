#include "input/potcar_reader.hpp"

#include "common/failure.hpp"
#include "common/freeform_reader.hpp"
#include "common/freeform_writer.hpp"
#include "common/input_stream.hpp"
#include "common/output_stream.hpp"
#include "common/paths.hpp"

namespace vox {

void specpot(OutputStream& con, PotcarWords& words, std::string_view fname, std::int32_t& NSPEC,
             std::vector<std::string>& SPECS) {
  std::string name(trim_right(fname));
  if (!file_exists(name)) stop_with_error(name + " does not exist!");
  write_texts(con, {"POTCAR existence: OK"});

  NSPEC = 0;
  SPECS.clear();
  InputStream in(kPotcarStream, name);
  for (;;) {
    int status;
    try {
      status = read_values_status(in, {words.KWORD, words.TMP, words.TMP, words.SPECNAME});
    } catch (const IoFailure&) {
      break;  // a read the system refused ends the scan like any other failure
    }
    if (status != 0) break;
    if (trim_right(words.KWORD) == "TITEL") {
      ++NSPEC;
      SPECS.push_back(pad_to(trim_left(words.SPECNAME)));
    }
  }
}

}  // namespace vox
