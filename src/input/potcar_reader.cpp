#include "input/potcar_reader.hpp"

#include "common/failure.hpp"
#include "common/freeform_reader.hpp"
#include "common/freeform_writer.hpp"
#include "common/input_stream.hpp"
#include "common/output_stream.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace vox {

void specpot(std::string_view fname, std::int32_t& NSPEC, std::vector<std::string>& SPECS) {
  // Scratch words keep their contents from read to read and from call to
  // call: a read that supplies no value for a word leaves it as it was.
  static std::string KWORD(80, ' ');
  static std::string TMP(80, ' ');
  static std::string SPECNAME(80, ' ');

  std::string name(trim_right(fname));
  OutputStream& con = OutputStream::console();
  if (!file_exists(name)) stop_with_error(name + " does not exist!");
  write_texts(con, {"POTCAR existence: OK"});

  NSPEC = 0;
  SPECS.clear();
  InputStream in(kPotcarStream, name);
  for (;;) {
    int status;
    try {
      status = read_values_status(in, {KWORD, TMP, TMP, SPECNAME});
    } catch (const IoFailure&) {
      break;  // a read the system refused ends the scan like any other failure
    }
    if (status != 0) break;
    if (trim_right(KWORD) == "TITEL") {
      ++NSPEC;
      SPECS.push_back(pad_to(trim_left(SPECNAME)));
    }
  }
}

}  // namespace vox
