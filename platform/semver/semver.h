#pragma once

// Semantic versions (semver 2.0.0): "MAJOR.MINOR.PATCH", an optional pre-release after "-" and
// optional build metadata after "+", each a list of dot-separated identifiers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
};

// Strict: no leading "v", no white space, no leading zeros in numbers (build identifiers
// excepted), identifiers of [0-9A-Za-z-] only and never empty.
Result<Version> parse(std::string_view text);

// Precedence: major, minor, patch, then pre-release (none ranks above any). Build metadata
// plays no part. Negative, zero or positive, as a three-way comparison.
int compare_precedence(const Version& a, const Version& b);

// Compares two identifier lists one by one: numeric identifiers by value and below
// alphanumeric ones, alphanumeric ones as ASCII text; when all shared identifiers are equal
// the longer list is higher. The rule of pre-release identifiers, offered for callers that
// also order build metadata.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b);

std::string to_string(const Version& version);

}  // namespace orbitnest::semver
