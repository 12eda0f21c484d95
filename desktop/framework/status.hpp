/*
 * Carries success or an error text as a plain return value. A default Status is a success, and a
 * Result holds either a value or a Status. Callers must test ok() before value(), because reading
 * an absent value is undefined behaviour.
 */
#pragma once
// Small result types shared by the core and the backends.

#include <optional>
#include <string>
#include <utility>

namespace qf {

class Status {
public:
    Status() = default;
    static Status error(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !message_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& message() const {
        // Lets message() return a reference on success too, when there is no text to refer to.
        static const std::string empty;
        return message_ ? *message_ : empty;
    }

private:
    explicit Status(std::string m) : message_(std::move(m)) {}
    std::optional<std::string> message_;
};

template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    // ok() looks at the value alone, so even a successful Status passed here makes a failed
    // Result, with an empty message.
    Result(Status failure) : error_(std::move(failure)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const std::string& message() const { return error_.message(); }

private:
    std::optional<T> value_;
    Status error_;
};

}  // namespace qf
