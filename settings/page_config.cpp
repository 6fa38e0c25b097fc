#include "page.hpp"

namespace vantorel_settings::page {

std::int32_t config(const Build&, std::int32_t, std::int32_t y, std::int32_t, std::int64_t) { return y + 18; }

void refresh(Live&, const state::Console&, const form::Form&, std::uint32_t, std::int64_t) {}

}  // namespace vantorel_settings::page
