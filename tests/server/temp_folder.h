#pragma once
// The support folder's temporary folder, under the name the end-to-end
// tests of page commands still use.

#include "support/temp_folder.h"

namespace orvessa::server {

using orvessa::testing::TempFolder;

}  // namespace orvessa::server
