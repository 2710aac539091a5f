// Contact and calendar stores that fail or stall when a test says so, wrapped around real ones:
// a read or a save that fails as a broken store does (StoreError, nothing written), and a hook
// that runs before each contact a read passes on, so a test can hold a long read where it wants.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "platform/calendar_store.h"
#include "platform/contact_store.h"

namespace vantle::test_support {

// What the wrapped stores do wrong; shared, so a test can change it while a store is open.
struct StoreFaults {
  std::atomic<bool> readsFail{false};  // every reading of all contacts (enumerate, scan, firstMatches)
  std::atomic<bool> savesFail{false};  // every contact save and every event save or removal
  std::function<void()> eachContact;   // runs before each contact a reading passes on; set it before use
};

class FaultyContactStore final : public platform::ContactStore {
 public:
  FaultyContactStore(std::unique_ptr<platform::ContactStore> store, std::shared_ptr<StoreFaults> faults)
      : store_(std::move(store)), faults_(std::move(faults)) {}

  bool enumerate(const std::function<bool(const platform::Contact&)>& each,
                 const platform::ReadBound& bound) override {
    reading();
    return store_->enumerate(slowed(each), bound);
  }
  void scan(const std::function<bool(const platform::Contact&)>& each) override {
    reading();
    store_->scan(slowed(each));
  }
  void firstMatches(const std::function<bool(const platform::Contact&)>& match,
                    const platform::ReadBound& bound,
                    const std::function<bool(const platform::Contact&)>& each) override {
    reading();
    store_->firstMatches(slowed(match), bound, each);
  }
  std::optional<platform::Contact> fetch(const std::string& identifier) override {
    return store_->fetch(identifier);
  }
  std::string add(const platform::Contact& contact) override {
    saving();
    return store_->add(contact);
  }
  void update(const platform::Contact& contact, const platform::ContactFields& fields) override {
    saving();
    store_->update(contact, fields);
  }
  void remove(const std::string& identifier) override {
    saving();
    store_->remove(identifier);
  }

 private:
  void reading() {
    if (faults_->readsFail) throw platform::StoreError("the contact enumeration failed");
  }
  void saving() {
    if (faults_->savesFail) throw platform::StoreError("the contact save request failed");
  }
  std::function<bool(const platform::Contact&)> slowed(
      const std::function<bool(const platform::Contact&)>& each) {
    return [this, &each](const platform::Contact& contact) {
      if (faults_->eachContact) faults_->eachContact();
      return each(contact);
    };
  }

  std::unique_ptr<platform::ContactStore> store_;
  std::shared_ptr<StoreFaults> faults_;
};

class FaultyCalendarStore final : public platform::CalendarStore {
 public:
  FaultyCalendarStore(std::unique_ptr<platform::CalendarStore> store, std::shared_ptr<StoreFaults> faults)
      : store_(std::move(store)), faults_(std::move(faults)) {}

  std::vector<platform::Calendar> calendars() override { return store_->calendars(); }
  std::optional<platform::Calendar> calendar(const std::string& identifier) override {
    return store_->calendar(identifier);
  }
  std::optional<platform::Calendar> defaultCalendarForNewEvents() override {
    return store_->defaultCalendarForNewEvents();
  }
  void events(platform::EventTime from, platform::EventTime to,
              const std::optional<std::vector<std::string>>& calendars,
              const std::function<bool(const platform::Event&)>& each) override {
    store_->events(from, to, calendars, each);
  }
  std::optional<platform::Event> event(const std::string& identifier) override {
    return store_->event(identifier);
  }
  platform::Event newEvent() override { return store_->newEvent(); }
  void save(platform::Event& event) override {
    saving();
    store_->save(event);
  }
  void remove(const platform::Event& event) override {
    saving();
    store_->remove(event);
  }
  void reset() override { store_->reset(); }

 private:
  void saving() {
    if (faults_->savesFail) throw platform::StoreError("the calendar store refused the change");
  }

  std::unique_ptr<platform::CalendarStore> store_;
  std::shared_ptr<StoreFaults> faults_;
};

}  // namespace vantle::test_support
