// The operation table: every operation name and the shape its arguments must have.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace vantle::RequestSchema {

// An operation's own argument rules, run after the table's shape check (the input plan of
// "input.run", the sign-in call of "signins.*"): throws HelperFailure for arguments it refuses.
// Pure; safe for concurrent use.
using Stage = void (*)(const std::string& op, const Json& args);
using Stages = std::map<std::string, Stage, std::less<>>;

// Sets the stages `validate` runs, by operation; each must name an operation of the table. The
// program that assembles the services sets them once at start-up, before any line is decoded.
// REQUIRES: no validate runs meanwhile.
void setStages(Stages stages);

// Accepts `args` for `op` or throws HelperFailure::badInput() (an unknown op, or arguments that
// break the op's shape); then runs the op's stage, whose refusals pass through unchanged. Pure;
// safe for concurrent use.
void validate(const std::string& op, const Json& args);

// True when `op` has a stage of its own.
bool hasStage(const std::string& op);

// True when `op` is one of the operations of the table.
bool knows(const std::string& op);

// Every operation name of the table, in byte order.
std::vector<std::string> operations();

}  // namespace vantle::RequestSchema
