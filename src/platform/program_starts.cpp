/*
 * Entries flow one way: onChange parses the file into a whole new list and publishes it, matching
 * copies out those that fit a start, and programStarted logs the effect before it applies their
 * changes. An entry without a string path or a usable pid is dropped alone; the others still load.
 * A lookup holds the list by shared pointer, so it finishes on the list it began with.
 */
#include "platform/program_starts.h"

#include "platform/ax.h"

namespace vantle::platform {
namespace {

std::optional<std::vector<std::string>> stringList(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *it) {
    // One item that is not a string voids the whole list: ["a", 1] gives none, not {"a"}.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<ProgramEntry> entryOf(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto path = entry.find("path");
  auto pid = entry.find("pid");
  if (path == entry.end() || !path->is_string() || pid == entry.end()) return std::nullopt;
  auto app = pidValue(*pid);
  if (!app) return std::nullopt;
  ProgramEntry out;
  out.path = path->get<std::string>();
  out.pid = *app;
  // None here makes matching() accept any arguments, while an empty array accepts only a start
  // with an empty argument list.
  out.arguments = stringList(entry, "arguments");
  if (auto changes = entry.find("changes"); changes != entry.end() && changes->is_array())
    out.changes = *changes;
  return out;
}

}  // namespace

void ProgramStartsFacet::onChange(const DesktopState& state) {
  auto next = std::make_shared<Entries>();
  const Json& doc = state.file("programs.json");
  if (auto list = doc.find("programs"); list != doc.end() && list->is_array())
    for (const auto& entry : *list)
      if (auto parsed = entryOf(entry)) next->push_back(std::move(*parsed));
  entries_.publish(std::move(next));
}

std::vector<ProgramEntry> ProgramStartsFacet::matching(const std::string& path,
                                                       const std::vector<std::string>& arguments) const {
  const auto entries = entries_.current();  // held: a change may publish others meanwhile
  std::vector<ProgramEntry> out;
  for (const auto& entry : *entries)
    if (entry.path == path && (!entry.arguments || *entry.arguments == arguments)) out.push_back(entry);
  return out;
}

void programStarted(Desktop& desktop, const std::string& path, const std::vector<std::string>& arguments,
                    std::optional<pid_t> pid) {
  Json effect{
      {"effect", "start"}, {"path", path}, {"arguments", arguments}, {"result", pid ? "ok" : "error"}};
  if (pid) effect["pid"] = *pid;
  desktop.appendEffect(std::move(effect));
  if (!pid) return;
  desktop.state();  // brings the facet up to date with the files
  // The loop runs over copies, so a list published while changes are applied does not disturb it.
  for (const auto& entry : desktop.facet<ProgramStartsFacet>().matching(path, arguments))
    applyChanges(desktop, entry.pid, entry.changes);
}

}  // namespace vantle::platform
