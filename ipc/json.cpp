#include "ipc/json.hpp"

#include "ipc/json_check.hpp"
#include "ipc/json_text.hpp"

namespace vantorel_ipc::json {

Value::Value() : at_(text::null_literal.data()), end_(at_ + text::null_literal.size()) {}

Value::Value(const char* at, const char* end, bool first_keys_alone)
    : at_(at), end_(end), first_keys_alone_(first_keys_alone) {}

const char* Value::end_of_value() const {
    if (after_ == nullptr) {
        after_ = text::skip_value(at_, end_);
    }
    return after_;
}

Kind Value::kind() const {
    switch (*at_) {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
    case 'f':
        return Kind::Boolean;
    case 'n':
        return Kind::Null;
    default:
        return number().kind;
    }
}

bool Value::boolean() const { return *at_ == 't'; }

Number Value::number() const { return text::number(at_, end_, after_); }

std::string Value::text() const {
    std::string out;
    after_ = text::unescape(at_, end_, out);
    return out;
}

std::string_view Value::written() const { return {at_, static_cast<std::size_t>(end_of_value() - at_)}; }

MemberIterator::MemberIterator(const Value& object) : object_(&object) {
    const char* p = text::skip_ws(object.at_ + 1, object.end_);
    if (*p == '}') {
        object.after_ = p + 1;
        return;
    }
    take(p);
}

void MemberIterator::take(const char* p) {
    at_ = p;
    const char* colon = text::key(p, object_->end_, key_, member_.key);
    const char* value = text::skip_ws(text::skip_ws(colon, object_->end_) + 1, object_->end_);
    member_.value = Value(value, object_->end_, object_->first_keys_alone_);
}

MemberIterator& MemberIterator::operator++() {
    const char* p = text::skip_ws(member_.value.end_of_value(), object_->end_);
    if (*p == '}') {
        object_->after_ = p + 1;
        at_ = nullptr;
        return *this;
    }
    take(text::skip_ws(p + 1, object_->end_));  // past the comma
    return *this;
}

ItemIterator::ItemIterator(const Value& array) : array_(&array) {
    const char* p = text::skip_ws(array.at_ + 1, array.end_);
    if (*p == ']') {
        array.after_ = p + 1;
        return;
    }
    take(p);
}

void ItemIterator::take(const char* p) {
    at_ = p;
    item_ = Value(p, array_->end_, array_->first_keys_alone_);
}

ItemIterator& ItemIterator::operator++() {
    const char* p = text::skip_ws(item_.end_of_value(), array_->end_);
    if (*p == ']') {
        array_->after_ = p + 1;
        at_ = nullptr;
        return *this;
    }
    take(text::skip_ws(p + 1, array_->end_));  // past the comma
    return *this;
}

std::expected<Value, std::string> parse(std::string_view text) {
    const auto checked = check::whole(text);
    if (!checked) {
        return std::unexpected(check::error_text(text));
    }
    const char* begin = text.data();
    return Value(text::skip_ws(begin, begin + text.size()), begin + text.size(), checked->first_keys_alone);
}

}  // namespace vantorel_ipc::json
