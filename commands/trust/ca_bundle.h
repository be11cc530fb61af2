#pragma once

#include "compressed/compressed_file.h"

namespace vexu::commands::trust {

// The build machine's CA bundle as PEM text; generated at build time.
const compressed::CompressedFile& ca_bundle();

}  // namespace vexu::commands::trust
