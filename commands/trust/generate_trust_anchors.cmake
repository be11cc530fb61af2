# Writes the compiled-in certificate lists: cmake -DBUNDLE=... -DEXTRA=... -DOUTPUT=... -P this file.
file(READ "${BUNDLE}" bundle)
set(extra "")
if(EXTRA)
  file(READ "${EXTRA}" extra)
endif()
foreach(text bundle extra)
  string(FIND "${${text}}" ")PEM\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "certificate file holds the literal's closing delimiter")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the CA bundle and the extra trust anchors.
#include \"commands/trust/trust_anchors.h\"

#include <string>

namespace vexu::commands::trust {
namespace {
constexpr std::string_view kBundle = R\"PEM(${bundle})PEM\";
constexpr std::string_view kExtra = R\"PEM(${extra})PEM\";
}  // namespace

std::string_view tls_roots_pem() {
    static const std::string both = std::string(kBundle) + \"\\n\" + std::string(kExtra);
    return kExtra.empty() ? kBundle : std::string_view(both);
}
std::string_view extra_anchors_pem() { return kExtra; }

}  // namespace vexu::commands::trust
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
