#pragma once

#include "assets/asset_table.h"

namespace vexu::assets {

// The table generated from tests/unit/assets/fixture: no entry document, a page with an invalid UTF-8 byte, a
// nested text file with the same byte, a script and an empty file.
const AssetTable& fixture_asset_table();

}  // namespace vexu::assets
