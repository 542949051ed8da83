// The toolkit's descriptions of a failed read put in the user's words.
#include "ProcessSetup.h"

#include <regex>

namespace kelvix
{
namespace detail
{
std::string
ToolkitDetail(std::string description)
{
  // "ITK ERROR: MetaImageIO(0x55...): " or "itk::ERROR: TensorVTKImageIO: ": the class and the
  // object's address tell the user nothing.
  static const std::regex prefix(R"(^(ITK ERROR|itk::ERROR): [A-Za-z0-9_:]+(\(0x[0-9a-fA-F]+\))?: )");
  static const std::regex address(R"( ?\(0x[0-9a-fA-F]+\))");
  // MetaIO tells why only on standard error; the toolkit adds the last error of the system, which is
  // any earlier one (often "Invalid argument").
  static const std::regex metaIO(R"(File cannot be read: [^\n]* for reading\.\s*Reason: [^\n]*)");
  description = std::regex_replace(description, prefix, "");
  description = std::regex_replace(description, metaIO, "the MetaImage reader cannot read its header or voxel data");
  return std::regex_replace(description, address, "");
}
} // namespace detail
} // namespace kelvix
