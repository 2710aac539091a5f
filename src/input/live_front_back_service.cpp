#include "input/live_front_back_service.h"

#include <chrono>
#include <string_view>

#include "build_settings.h"
#include "core/text.h"

namespace vantle {
namespace {

Json refusal(const char* reason) {
  return {{"given", false}, {"reason", reason}};
}

// The assistant app itself, or an app inside its bundle identifier's family.
bool isAssistant(std::string_view bundleId) {
  const std::string_view app = settings::appBundleId;
  return bundleId == app || (bundleId.size() > app.size() && bundleId.substr(0, app.size()) == app &&
                             bundleId[app.size()] == '.');
}

}  // namespace

double wallClockSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

LiveFrontBackService::LiveFrontBackService(std::unique_ptr<FrontSystem> system, Clock clock)
    : system_(std::move(system)),
      clock_(std::move(clock)),
      self_(std::make_shared<LiveFrontBackService*>(this)) {
  if (auto app = system_->front()) history_.record(*app, clock_(), false);
  std::weak_ptr<LiveFrontBackService*> weak = self_;
  system_->watch([weak](const FrontApp& app, bool held) {
    if (auto self = weak.lock()) (*self)->history_.record(app, (*self)->clock_(), held);
  });
}

Awaitable<Json> LiveFrontBackService::giveBack(FrontBackArgs args) {
  const auto at = static_cast<double>(args.atMs);
  const double within = static_cast<double>(args.withinMs) / 1000.0;
  const double moment = at / 1000.0;
  const double now = clock_();

  if (moment + 2 * within < now) co_return refusal("late");
  auto front = system_->front();
  if (!front || !isBrowserBundleId(front->bundleId)) co_return refusal("not_in_front");
  const double start = moment - within;
  auto candidate = history_.before(front->pid, start, moment + within);
  if (!candidate || isBrowserBundleId(candidate->bundleId)) co_return refusal("none");
  if (history_.entries().back().held) co_return refusal("unknown");
  auto seconds = system_->sinceInput();
  auto theirs = FrontInput::theirs(seconds, clock_(), start);
  if (!theirs) co_return refusal("unknown");
  if (*theirs) co_return refusal("person");
  if (system_->ownPids().count(candidate->pid) || isAssistant(candidate->bundleId)) {
    Json answer = refusal("vantle");
    answer["input"] = false;
    co_return answer;
  }
  if (!system_->trusted()) {
    Json answer = refusal("accessibility");
    answer["app"] = candidate->name;
    co_return answer;
  }
  const std::string name = candidate->name;
  if (co_await system_->raise(std::move(*candidate))) co_return Json{{"given", true}, {"app", name}};
  Json answer = refusal("refused");
  answer["app"] = name;
  co_return answer;
}

Json LiveFrontBackService::presses() {
  auto seconds = system_->sinceInput();
  return {{"seconds", seconds ? Json(*seconds) : Json(nullptr)}};
}

}  // namespace vantle
