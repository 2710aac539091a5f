// The signature registry file "<platformRoot()>/signatures.json": which program images are
// signed, and by whom. Format and use: docs/platform.md, "Code-signing registry".
#pragma once

#include <optional>
#include <string>

#include "platform/code_signing.h"

namespace vantle::platform::SignatureRegistry {

// "<platformRoot()>/signatures.json".
std::string path();

// The signature registered for a digest (lowercase hex SHA-256). None when unregistered, or when
// the file is missing, unreadable or malformed (fail closed). Safe for concurrent use.
std::optional<Signature> lookup(const std::string& sha256);

// Registers (or re-registers) the current contents of the program at `program`. Creates the
// platform root (mode 0700) and replaces the file atomically. Returns false with a reason in
// `error` on failure. REQUIRES: one writer at a time (a test tool, not the programs).
bool add(const std::string& program, const Signature& signature, std::string& error);

// Removes the registration of the program's current contents. False when it was not registered.
bool remove(const std::string& program, std::string& error);

}  // namespace vantle::platform::SignatureRegistry
