// The text of an exception for a report, whatever its type.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "kolvar/error.h"

namespace kolvar {

inline std::string DescribeException(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
    return "no exception";
  } catch (const Error& e) {
    return std::string(e.what()) + " (error " + std::to_string(e.number()) +
           ")";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace kolvar
