#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace tellwick {

// The result of work done off the main thread: its value, or the exception it threw.
template <typename R>
class Outcome {
  public:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    static Outcome success(Value value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool ok() const { return std::holds_alternative<Value>(state_); }
    // The value; rethrows the failure.
    Value& value() {
        if (!ok()) std::rethrow_exception(error());
        return std::get<Value>(state_);
    }
    std::exception_ptr error() const { return ok() ? nullptr : std::get<std::exception_ptr>(state_); }

  private:
    explicit Outcome(Value value) : state_(std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : state_(std::move(error)) {}
    std::variant<Value, std::exception_ptr> state_;
};

}  // namespace tellwick
