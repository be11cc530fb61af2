# Writes the build's extra trust anchors as a literal: cmake -DEXTRA=... -DOUTPUT=... -P this file.
set(extra "")
if(EXTRA)
  file(READ "${EXTRA}" extra)
endif()
string(FIND "${extra}" ")PEM\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "certificate file holds the literal's closing delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the extra trust anchors.
#include \"commands/trust/trust_anchors.h\"

namespace vexu::commands::trust {

std::string_view extra_anchors_pem() { return R\"PEM(${extra})PEM\"; }

}  // namespace vexu::commands::trust
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
