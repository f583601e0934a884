#include "log.h"

#include <cstdio>

namespace tf2
{
namespace detail
{

void logBufferMessage(Severity severity, const std::string & text, const char * file, int line)
{
  const char * level = severity == Severity::kWarning ? "Warning: " : "Error:   ";
  // One call: lines of concurrent callers stay whole.
  std::fprintf(stderr, "%s%s\n         at line %d in %s\n", level, text.c_str(), line, file);
}

}  // namespace detail
}  // namespace tf2
