#include "page.hpp"

namespace vantorel_settings::page {

void editor(const Build&, Cursor&) {}

void proto_row(const Build&, Cursor&, std::size_t, std::uint8_t, bool) {}

}  // namespace vantorel_settings::page
