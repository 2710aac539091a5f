// The one error type that reaches the app: a snake_case code and a sentence for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace vantle {

class HelperFailure : public std::exception {
 public:
  HelperFailure(std::string code, std::string message) : code_(std::move(code)), message_(std::move(message)) {}

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The shared invalid-request failure of every reader and schema check.
  static HelperFailure badInput() { return {"bad_input", "The Mac helper request is invalid."}; }
  // The failure of any other error (memory, a thread the system refused, a library's own error).
  static HelperFailure unfinished() {
    return {"helper_failed", "The Mac helper could not finish this operation."};
  }

  friend bool operator==(const HelperFailure& a, const HelperFailure& b) {
    return a.code_ == b.code_ && a.message_ == b.message_;
  }

 private:
  std::string code_;
  std::string message_;
};

}  // namespace vantle
