#include "page.hpp"

namespace vantorel_settings::page {

void Secret::set(vantorel_ipc::form::Draft&, vantorel_ipc::form::CredentialEdit) const {}

void secret_row(const Build&, Cursor&, std::string_view, bool, bool, std::uint8_t, std::size_t) {}

void undo_button(const Build&, Flow&, std::uint8_t, std::size_t, bool) {}

}  // namespace vantorel_settings::page
