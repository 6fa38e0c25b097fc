#pragma once
// The window icon built into the kit, as PNG bytes.

#include <span>

namespace vantorel_chrome::icon {

std::span<const unsigned char> png();

}  // namespace vantorel_chrome::icon
