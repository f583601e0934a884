#ifndef TF2_SRC_LOG_H_
#define TF2_SRC_LOG_H_

#include <string>

namespace tf2
{
namespace detail
{

enum class Severity
{
  kWarning,
  kError,
};

// The buffer has no node to log through: tf2 says its warnings and errors
// through console_bridge, whose default handler writes them to stderr with
// the source line that said them.
void logBufferMessage(Severity severity, const std::string & text, const char * file, int line);

}  // namespace detail
}  // namespace tf2

#define TF2_BUFFER_LOG(severity, text) \
  ::tf2::detail::logBufferMessage(::tf2::detail::Severity::severity, (text), __FILE__, __LINE__)

#endif  // TF2_SRC_LOG_H_
