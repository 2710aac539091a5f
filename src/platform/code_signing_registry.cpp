/*
 * Keeps signatures in a JSON file, under a "programs" object keyed by the SHA-256 of each
 * program's contents. lookup reads the file anew on each call, so a change counts from the next
 * lookup on. add and remove hash the program, change the document in memory and have writeRegistry
 * replace the whole file.
 */
#include "platform/code_signing_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/file_read.h"
#include "platform/home.h"

namespace vantle::platform::SignatureRegistry {

namespace {

using nlohmann::json;

constexpr int kMaxDepth = 16;
// Room for some 50,000 programs; a larger registry is not read (nothing is signed).
constexpr std::size_t kMaxRegistry = 16 << 20;

std::optional<json> readRegistry() {
  const auto text = readRegularFile(path(), kMaxRegistry);
  if (!text) return std::nullopt;
  // Shallow by format: refuse deep nesting before building anything.
  const std::string& s = *text;
  int depth = 0;
  for (char c : s) {
    // The 17th nested bracket refuses the text; the entries add writes are only three deep.
    if ((c == '{' || c == '[') && ++depth > kMaxDepth) return std::nullopt;
    if (c == '}' || c == ']') --depth;
  }
  // The last argument turns exceptions off: malformed text gives a discarded value, checked next.
  json value = json::parse(s, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::optional<Signature> entrySignature(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto id = entry.find("identifier");
  const auto team = entry.find("team");
  const auto devId = entry.find("developerId");
  // Each member must be there with its exact type: a developerId of 1 or "true" leaves the program
  // unsigned. An empty team is let through, but no compiled requirement matches it.
  if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  if (team == entry.end() || !team->is_string()) return std::nullopt;
  if (devId == entry.end() || !devId->is_boolean()) return std::nullopt;
  return Signature{id->get<std::string>(), team->get<std::string>(), devId->get<bool>()};
}

bool writeRegistry(const json& registry, std::string& error) {
  const std::string root = platformRoot();
  // mkdir makes only the last folder, so the parent must exist already.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + root + ": " + std::strerror(errno);
    return false;
  }
  const std::string target = path();
  // The temporary file lies beside the target so that the rename stays within one file system and
  // swaps the file in one step. A concurrent lookup then reads the old text or the new, not a
  // mixture.
  const std::string temporary = target + ".tmp." + std::to_string(::getpid());
  const std::string text = registry.dump(2) + "\n";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Flushed before the rename, so that the target's name does not come to stand for data not yet
  // written out. fsync and close are on the left of && so that they run even after a failed write.
  ok = (::fsync(fd) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string path() {
  return platformRoot() + "/signatures.json";
}

std::optional<Signature> lookup(const std::string& sha256) {
  const auto registry = readRegistry();
  if (!registry) return std::nullopt;
  const auto programs = registry->find("programs");
  if (programs == registry->end() || !programs->is_object()) return std::nullopt;
  const auto entry = programs->find(sha256);
  if (entry == programs->end()) return std::nullopt;
  return entrySignature(*entry);
}

bool add(const std::string& program, const Signature& signature, std::string& error) {
  const auto digest = fileDigest(program);
  if (!digest) {
    error = "cannot read " + program;
    return false;
  }
  json registry = readRegistry().value_or(json::object());
  if (!registry.contains("programs") || !registry["programs"].is_object())
    registry["programs"] = json::object();
  // The key is the contents, not the path: identical copies share one entry, which names the path
  // added last, and a rebuilt program must be added again. lookup does not use the path.
  registry["programs"][digest->sha256] = {
      {"identifier", signature.identifier},
      {"team", signature.team},
      {"developerId", signature.developerId},
      {"path", program},
  };
  return writeRegistry(registry, error);
}

bool remove(const std::string& program, std::string& error) {
  const auto digest = fileDigest(program);
  if (!digest) {
    error = "cannot read " + program;
    return false;
  }
  auto registry = readRegistry();
  // The condition itself does the removal: erase returns 0 when the digest has no entry, as for a
  // program rebuilt since it was added.
  if (!registry || !registry->contains("programs") || !(*registry)["programs"].is_object() ||
      (*registry)["programs"].erase(digest->sha256) == 0) {
    error = program + " is not registered";
    return false;
  }
  return writeRegistry(*registry, error);
}

}  // namespace vantle::platform::SignatureRegistry
