#include "platform/keychain_module/secret_service_keychain.h"

// The calls by object path and the secret transport of libsecret are marked unstable; they let
// every service call be made directly, so that no call can start a prompt.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vantle::platform {
namespace {

namespace status = keychain_status;
using Steady = std::chrono::steady_clock;

// How long the service may keep a call waiting without answering anything.
constexpr auto kSilence = std::chrono::seconds(10);
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr std::string_view kNoObject = "/";
// Calls sent to the service before the first of them is answered: enough to keep it busy, few
// enough that the bus never holds back our replies.
constexpr std::size_t kInFlight = 64;

// A failed step of a keychain call: its status, whether the connection is of no more use, and
// whether that is because its service left the bus or forgot our session (a restarted service,
// say), which one new connection may mend.
struct BusFailure {
  int32_t status;
  bool lost = false;
  bool gone = false;
};

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Secret = std::unique_ptr<SecretValue, SecretValueUnref>;

// The bus, not the service, reporting that the service we talk to has left it (its unique name is
// never owned again), or that our own connection to the bus is closed.
bool isGone(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_CLOSED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_DISCONNECTED:
      return true;
    default:
      return false;
  }
}

// Whether a failed call was answered by the service: a timeout and the bus's word that the service
// is gone are not its answers.
bool isServiceAnswer(const GError* error) {
  return !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) && !isGone(error);
}

bool isLostConnection(const GError* error) {
  if (isGone(error)) return true;
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_NOT_FOUND ||
           error->code == G_IO_ERROR_CONNECTION_REFUSED;
  }
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
      return true;
    default:
      return false;
  }
}

// Takes and frees `error`. Its message is not kept: it may quote what was sent.
BusFailure failureOf(GError* error) {
  gchar* remote = g_dbus_error_get_remote_error(error);
  std::string name = remote ? remote : "";
  g_free(remote);
  BusFailure failure{status::kInternalComponent};
  if (name == "org.freedesktop.Secret.Error.IsLocked" ||
      g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    failure = {status::kInteractionNotAllowed};
  } else if (name == "org.freedesktop.Secret.Error.NoSuchObject" ||
             g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
    failure = {status::kItemNotFound};
  } else if (name == "org.freedesktop.Secret.Error.NoSession" || isGone(error)) {
    failure = {status::kNotAvailable, true, true};
  } else if (isLostConnection(error)) {
    failure = {status::kNotAvailable, true};
  }
  g_error_free(error);
  return failure;
}

KeychainValue attributeValue(const std::string& key, const char* text) {
  if (key == keychain::kPort) {
    int64_t number = 0;
    const char* end = text + std::char_traits<char>::length(text);
    auto [stop, fault] = std::from_chars(text, end, number);
    if (fault == std::errc() && stop == end && stop != text) return number;
  }
  return std::string(text);
}

// Keeps the completed result of an asynchronous step in the `GAsyncResult*` at `data`.
void keepResult(GObject*, GAsyncResult* result, gpointer data) {
  *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean cancelStep(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Threads GLib may start while we get the session bus. The first time: its worker context's, a
// thread of its pool, the bus's worker, and (where the pool cannot copy the caller's scheduling,
// and in later GLib always) the pool's spawner. GLib keeps all but the pool's thread for the
// process's life, and ends that one once idle for a while, so a later connect needs one.
constexpr int kFirstBusThreads = 4;
constexpr int kLaterBusThreads = 1;
// Whether a connect has got the bus, so GLib's lasting threads run.
std::atomic<bool> busThreadsStarted{false};

// Makes sure that `count` more threads can run at once now: starts that many, each waiting until
// released, then ends them. Throws std::system_error when the system refuses one. Returns once the
// system no longer counts them (a joined thread may still count for a moment; waited for up to
// 0.1 s), so that their room is free for the threads that follow.
void requireThreads(int count) {
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  std::vector<pid_t> ids(static_cast<std::size_t>(count), 0);
  std::vector<std::thread> threads;
  threads.reserve(ids.size());
  auto release = [&] {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    released.notify_all();
    for (auto& thread : threads) thread.join();
  };
  try {
    for (auto& id : ids) {
      threads.emplace_back([&] {
        std::unique_lock lock(mutex);
        id = ::gettid();
        released.wait(lock, [&] { return done; });
      });
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  auto deadline = Steady::now() + std::chrono::milliseconds(100);
  for (pid_t id : ids) {
    std::string task = "/proc/self/task/" + std::to_string(id);
    while (::access(task.c_str(), F_OK) == 0 && Steady::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

}  // namespace

// How long the running call may still wait for the service: until kSilence after the later of
// its request and the service's last answer (keychain.h).
struct SecretServiceKeychain::Patience {
  KeychainAsked asked;
  Steady::time_point lastAnswer;  // the clock's epoch until the service first answers

  // Milliseconds left; none (0 or less) once the time is up.
  int64_t msLeft() const {
    auto until = std::max(asked, lastAnswer) + kSilence;
    return std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count();
  }

  // The time left for one wait, at least 1 ms; kNotAvailable when none is left.
  int waitMs() const {
    int64_t left = msLeft();
    if (left <= 0) throw BusFailure{status::kNotAvailable};
    return static_cast<int>(left);
  }

  void answered() { lastAnswer = Steady::now(); }
};

// The main context on which the asynchronous steps of connecting run. The service's proxy also
// delivers its signals here, so it is drained before every call.
struct SecretServiceKeychain::Context {
  GMainContext* main = g_main_context_new();

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { g_main_context_unref(main); }

  void settle() {
    while (g_main_context_iteration(main, FALSE)) {
    }
  }

  // Starts one asynchronous step with `start` (given a cancellable, a callback and its data) as
  // the calling thread's default context, and runs the context until the step completes. After
  // `ms` milliseconds the step is cancelled; its completion, prompt once cancelled, is still
  // awaited, so nothing of the step outlives this call. Answers the step's result (owned), whose
  // finish function reports a cancelled step as failed.
  GAsyncResult* run(int ms, const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start) {
    g_main_context_push_thread_default(main);
    GCancellable* cancellable = g_cancellable_new();
    GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_callback(timer, cancelStep, cancellable, nullptr);
    g_source_attach(timer, main);
    GAsyncResult* result = nullptr;
    start(cancellable, keepResult, &result);
    while (!result) g_main_context_iteration(main, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(main);
    return result;
  }
};

// The session bus and an open (encrypted) session with the Secret Service.
struct SecretServiceKeychain::Connection {
  GDBusConnection* bus = nullptr;
  SecretService* service = nullptr;
  // The unique bus name of the service that holds our session. Every call goes to it rather than
  // to the service's well-known name, so that a call never reaches a later service that knows
  // nothing of the session, but fails as gone.
  std::string owner;
  Patience* patience = nullptr;    // the keychain's
  GMainContext* context = nullptr;  // the keychain's; answers of pipelined calls arrive here
  guint changes = 0;                // the subscription to the collections' change signals

  ~Connection() {
    if (changes) g_dbus_connection_signal_unsubscribe(bus, changes);
    if (service) g_object_unref(service);
    if (bus) g_object_unref(bus);
  }

  // What one of the calls of `callEach` came back with: an answer, or the failure.
  struct Outcome {
    Variant answer;
    std::optional<BusFailure> failure;
  };

  // `method` called on every object of `paths` (`args` makes each call's arguments, floating),
  // pipelined: up to kInFlight calls wait at once, each as long as the call's patience allows when
  // it is sent. After a failure other than a vanished item nothing more is sent, and the calls not
  // sent carry that failure. Every call sent is awaited before this returns.
  std::vector<Outcome> callEach(const std::vector<std::string>& paths, const char* interface, const char* method,
                                const std::function<GVariant*()>& args, const char* reply) const {
    struct Pending {
      Outcome* outcome;
      std::size_t* waiting;
      Patience* patience;
    };
    auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
      auto* pending = static_cast<Pending*>(data);
      GError* error = nullptr;
      GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
      if (answer || isServiceAnswer(error)) pending->patience->answered();
      if (answer) {
        pending->outcome->answer.reset(answer);
      } else {
        pending->outcome->failure = failureOf(error);
      }
      --*pending->waiting;
      delete pending;
    };
    std::vector<Outcome> outcomes(paths.size());
    std::optional<BusFailure> stop;
    std::size_t next = 0, waiting = 0;
    g_main_context_push_thread_default(context);
    while (next < paths.size() || waiting > 0) {
      for (; !stop && next < paths.size() && waiting < kInFlight; ++next) {
        int64_t ms = patience->msLeft();
        if (ms <= 0) {
          stop = BusFailure{status::kNotAvailable};
          break;
        }
        ++waiting;
        g_dbus_connection_call(bus, owner.c_str(), paths[next].c_str(), interface, method, args(),
                               G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(ms), nullptr,
                               finished, new Pending{&outcomes[next], &waiting, patience});
      }
      if (waiting == 0) break;
      g_main_context_iteration(context, TRUE);
      for (std::size_t i = 0; !stop && i < next; ++i) {
        const auto& failure = outcomes[i].failure;
        if (failure && failure->status != status::kItemNotFound) stop = failure;
      }
    }
    g_main_context_pop_thread_default(context);
    for (std::size_t i = next; i < paths.size(); ++i) outcomes[i].failure = stop;
    return outcomes;
  }

  // One bus call, waiting as long as the call's patience allows; `args` (floating) is consumed.
  // Throws BusFailure.
  Variant call(const std::string& path, const char* interface, const char* method, GVariant* args,
               const char* reply) const {
    int ms = 0;
    try {
      ms = patience->waitMs();
    } catch (const BusFailure&) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      throw;
    }
    GError* error = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus, owner.c_str(), path.c_str(), interface, method, args,
                                    G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, ms, nullptr, &error);
    if (answer || isServiceAnswer(error)) patience->answered();
    if (!answer) throw failureOf(error);
    return Variant(answer);
  }

  // A change that the service would finish only after asking the user is left undone.
  void refusePrompt(const char* prompt) const {
    if (std::string_view(prompt) == kNoObject) return;
    if (int64_t ms = patience->msLeft(); ms > 0) {
      GVariant* done =
          g_dbus_connection_call_sync(bus, owner.c_str(), prompt, kPromptInterface, "Dismiss", nullptr, nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(ms), nullptr, nullptr);
      if (done) g_variant_unref(done);
    }
    throw BusFailure{status::kInteractionNotAllowed};
  }

  // The path of the default collection; kNoDefaultKeychain when there is none, and
  // kInteractionNotAllowed while it is locked.
  std::string defaultCollection() const {
    Variant alias =
        call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    const char* path = nullptr;
    g_variant_get(alias.get(), "(&o)", &path);
    if (std::string_view(path) == kNoObject) throw BusFailure{status::kNoDefaultKeychain};
    std::string collection = path;
    Variant locked = call(collection, kPropertiesInterface, "Get",
                          g_variant_new("(ss)", kCollectionInterface, "Locked"), "(v)");
    GVariant* value = nullptr;
    g_variant_get(locked.get(), "(v)", &value);
    bool isLocked = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
    g_variant_unref(value);
    if (isLocked) throw BusFailure{status::kInteractionNotAllowed};
    return collection;
  }

  // The items of `collection` whose attributes include `attributes` (consumed when floating).
  std::vector<std::string> search(const std::string& collection, GVariant* attributes) const {
    Variant found =
        call(collection, kCollectionInterface, "SearchItems", g_variant_new("(@a{ss})", attributes), "(ao)");
    std::vector<std::string> paths;
    GVariantIter* iter = nullptr;
    g_variant_get(found.get(), "(ao)", &iter);
    const char* path = nullptr;
    while (g_variant_iter_next(iter, "&o", &path)) paths.emplace_back(path);
    g_variant_iter_free(iter);
    return paths;
  }

  // The secret in the session's encrypted form (floating).
  GVariant* encode(const Bytes& bytes) const {
    Secret value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                  static_cast<gssize>(bytes.size()), "application/octet-stream"));
    GVariant* encoded = secret_service_encode_dbus_secret(service, value.get());
    if (!encoded) throw BusFailure{status::kNotAvailable, true};
    return encoded;
  }

  Bytes secretOf(const std::string& item) const {
    Variant answer = call(item, kItemInterface, "GetSecret",
                          g_variant_new("(o)", secret_service_get_session_dbus_path(service)), "((oayays))");
    Variant encoded(g_variant_get_child_value(answer.get(), 0));
    Secret value(secret_service_decode_dbus_secret(service, encoded.get()));
    if (!value) throw BusFailure{status::kNotAvailable, true};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return Bytes(data, data + length);
  }

  // The secrets of `items`, in one call; an item that is gone has none.
  std::map<std::string, Bytes> secretsOf(const std::vector<std::string>& items) const {
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    for (const auto& item : items) g_variant_builder_add(&paths, "o", item.c_str());
    Variant answer =
        call(kServicePath, kServiceInterface, "GetSecrets",
             g_variant_new("(ao&o)", &paths, secret_service_get_session_dbus_path(service)), "(a{o(oayays)})");
    Variant secrets(g_variant_get_child_value(answer.get(), 0));
    std::map<std::string, Bytes> found;
    GVariantIter iter;
    g_variant_iter_init(&iter, secrets.get());
    const char* path = nullptr;
    GVariant* encoded = nullptr;
    while (g_variant_iter_next(&iter, "{&o@(oayays)}", &path, &encoded)) {
      Variant owned(encoded);
      Secret value(secret_service_decode_dbus_secret(service, encoded));
      if (!value) throw BusFailure{status::kNotAvailable, true};
      gsize length = 0;
      const gchar* data = secret_value_get(value.get(), &length);
      found[path] = Bytes(data, data + length);
    }
    return found;
  }

  // The item's attributes (the service's own "xdg:" ones left out), label and modification time.
  KeychainQuery attributesOf(const std::string& item) const {
    Variant answer =
        call(item, kPropertiesInterface, "GetAll", g_variant_new("(s)", kItemInterface), "(a{sv})");
    return attributesIn(answer.get());
  }

  // The attributes of `items`, in their order, pipelined. Throws the first failure.
  std::vector<KeychainQuery> attributesOf(const std::vector<std::string>& items) const {
    std::vector<Outcome> answers = callEach(
        items, kPropertiesInterface, "GetAll", [] { return g_variant_new("(s)", kItemInterface); }, "(a{sv})");
    std::vector<KeychainQuery> maps;
    maps.reserve(answers.size());
    for (const auto& answer : answers) {
      if (answer.failure) throw *answer.failure;
      maps.push_back(attributesIn(answer.answer.get()));
    }
    return maps;
  }

  // An item's map from the answer of its GetAll.
  static KeychainQuery attributesIn(GVariant* answer) {
    Variant properties(g_variant_get_child_value(answer, 0));
    KeychainQuery map;
    if (Variant attributes{g_variant_lookup_value(properties.get(), "Attributes", G_VARIANT_TYPE("a{ss}"))}) {
      GVariantIter iter;
      g_variant_iter_init(&iter, attributes.get());
      const char* key = nullptr;
      const char* text = nullptr;
      while (g_variant_iter_next(&iter, "{&s&s}", &key, &text)) {
        std::string name = key;
        if (!name.starts_with("xdg:")) map[name] = attributeValue(name, text);
      }
    }
    if (Variant label{g_variant_lookup_value(properties.get(), "Label", G_VARIANT_TYPE_STRING)}) {
      map[std::string(keychain::kLabel)] = std::string(g_variant_get_string(label.get(), nullptr));
    }
    if (Variant modified{g_variant_lookup_value(properties.get(), "Modified", G_VARIANT_TYPE_UINT64)}) {
      auto seconds = std::chrono::seconds(static_cast<int64_t>(g_variant_get_uint64(modified.get())));
      map[std::string(keychain::kModificationDate)] = KeychainMoment(seconds);
    }
    return map;
  }
};

namespace {

bool isControl(std::string_view key) {
  for (auto control :
       {keychain::kValueData, keychain::kLabel, keychain::kUseDataProtectionKeychain, keychain::kMatchLimit,
        keychain::kReturnAttributes, keychain::kReturnData, keychain::kModificationDate}) {
    if (key == control) return true;
  }
  return false;
}

// The item attributes `query` names, as the string map the service matches and stores (floating).
GVariant* attributesOf(const KeychainQuery& query) {
  auto place = query.find(std::string(keychain::kUseDataProtectionKeychain));
  if (place != query.end() && place->second != KeychainValue(false)) throw BusFailure{status::kParam};
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : query) {
    if (isControl(key)) continue;
    std::string text;
    if (const auto* s = std::get_if<std::string>(&value)) {
      text = *s;
    } else if (const auto* n = std::get_if<int64_t>(&value)) {
      text = std::to_string(*n);
    } else {
      g_variant_builder_clear(&builder);
      throw BusFailure{status::kParam};
    }
    g_variant_builder_add(&builder, "{ss}", key.c_str(), text.c_str());
  }
  return g_variant_builder_end(&builder);
}

std::string stringOf(const KeychainQuery& query, std::string_view key) {
  auto it = query.find(std::string(key));
  const auto* text = it == query.end() ? nullptr : std::get_if<std::string>(&it->second);
  return text ? *text : std::string();
}

const Bytes* bytesOf(const KeychainQuery& query, std::string_view key) {
  auto it = query.find(std::string(key));
  return it == query.end() ? nullptr : std::get_if<Bytes>(&it->second);
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain()
    : patience_(std::make_unique<Patience>()), context_(std::make_unique<Context>()) {}
SecretServiceKeychain::~SecretServiceKeychain() = default;

int32_t SecretServiceKeychain::withCollection(
    KeychainAsked asked, const std::function<int32_t(const Connection&, const std::string&)>& body) {
  patience_->asked = asked;
  context_->settle();
  // A service gone since we connected (restarted, say) is connected to anew, once, within the
  // same patience. The body runs again from its search, so a change the old service did make
  // before it went is found there rather than made twice.
  for (bool again = false;; again = true) {
    try {
      if (!connection_) {
        // Changes made while we were not connected went unseen.
        ++changes_;
        connection_ = connect();
      }
      std::string collection = connection_->defaultCollection();
      return body(*connection_, collection);
    } catch (const BusFailure& failure) {
      if (failure.lost) connection_.reset();
      if (!failure.gone || again) return failure.status;
    }
  }
}

// Both steps are asynchronous, so that a bus or a service that does not answer is given up on
// when the call's patience runs out.
std::unique_ptr<SecretServiceKeychain::Connection> SecretServiceKeychain::connect() {
  // GLib ends the process when the system refuses it a thread, and a pool thread it cannot start
  // leaves its step unfinished for ever (the pool drops the work). So the call fails instead,
  // before GLib starts any, when as many threads of ours cannot run now. A thread the rest of the
  // helper starts between our check and GLib's may still take the room.
  requireThreads(busThreadsStarted ? kLaterBusThreads : kFirstBusThreads);
  auto c = std::make_unique<Connection>();
  c->patience = patience_.get();
  GError* error = nullptr;
  GAsyncResult* got =
      context_->run(patience_->waitMs(), [](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
        g_bus_get(G_BUS_TYPE_SESSION, cancel, ready, data);
      });
  c->bus = g_bus_get_finish(got, &error);
  g_object_unref(got);
  if (!c->bus) {
    g_error_free(error);
    throw BusFailure{status::kNotAvailable, true};
  }
  busThreadsStarted = true;
  // Losing the session bus must end only the keychain calls, not the helper.
  g_dbus_connection_set_exit_on_close(c->bus, FALSE);
  // Subscribed before any call of ours, so the bus routes every later change to us ahead of the
  // answer to our next call. Delivered on our context, drained before every call.
  c->context = context_->main;
  g_main_context_push_thread_default(context_->main);
  c->changes = g_dbus_connection_signal_subscribe(
      c->bus, nullptr, kCollectionInterface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer changes) {
        ++*static_cast<uint64_t*>(changes);
      },
      &changes_, nullptr);
  g_main_context_pop_thread_default(context_->main);
  GAsyncResult* opened =
      context_->run(patience_->waitMs(), [](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancel, ready, data);
      });
  c->service = secret_service_open_finish(opened, &error);
  g_object_unref(opened);
  if (!c->service) {
    g_error_free(error);
    throw BusFailure{status::kNotAvailable, true};
  }
  gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(c->service));
  if (!owner) throw BusFailure{status::kNotAvailable, true};
  c->owner = owner;
  g_free(owner);
  patience_->answered();
  return c;
}

int32_t SecretServiceKeychain::add(const KeychainQuery& query, KeychainAsked asked) {
  ++changes_;
  return withCollection(asked, [&](const Connection& c, const std::string& collection) {
    const Bytes* data = bytesOf(query, keychain::kValueData);
    if (!data) return status::kParam;
    Variant attributes(g_variant_ref_sink(attributesOf(query)));
    if (!c.search(collection, attributes.get()).empty()) return status::kDuplicateItem;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(stringOf(query, keychain::kLabel).c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributes.get());
    GVariant* secret = c.encode(*data);
    Variant created = c.call(collection, kCollectionInterface, "CreateItem",
                             g_variant_new("(a{sv}@(oayays)b)", &properties, secret, FALSE), "(oo)");
    const char* prompt = nullptr;
    g_variant_get(created.get(), "(&o&o)", nullptr, &prompt);
    c.refusePrompt(prompt);
    return status::kSuccess;
  });
}

int32_t SecretServiceKeychain::update(const KeychainQuery& query, const KeychainQuery& changes,
                                      KeychainAsked asked) {
  ++changes_;
  return withCollection(asked, [&](const Connection& c, const std::string& collection) {
    std::vector<std::string> items = c.search(collection, attributesOf(query));
    if (items.empty()) return status::kItemNotFound;
    const Bytes* data = bytesOf(changes, keychain::kValueData);
    bool relabel = changes.contains(std::string(keychain::kLabel));
    for (const auto& item : items) {
      if (data)
        c.call(item, kItemInterface, "SetSecret", g_variant_new("(@(oayays))", c.encode(*data)), "()");
      if (relabel) {
        GVariant* label = g_variant_new_string(stringOf(changes, keychain::kLabel).c_str());
        c.call(item, kPropertiesInterface, "Set", g_variant_new("(ssv)", kItemInterface, "Label", label),
               "()");
      }
    }
    return status::kSuccess;
  });
}

KeychainCopy SecretServiceKeychain::copy(const KeychainQuery& query, KeychainAsked asked) {
  KeychainCopy found;
  found.status = withCollection(asked, [&](const Connection& c, const std::string& collection) {
    std::vector<std::string> items = c.search(collection, attributesOf(query));
    if (items.empty()) return status::kItemNotFound;
    auto limit = query.find(std::string(keychain::kMatchLimit));
    const auto* most = limit == query.end() ? nullptr : std::get_if<int64_t>(&limit->second);
    if (most && *most < 1) return status::kParam;
    if (most && static_cast<uint64_t>(*most) < items.size()) items.resize(static_cast<std::size_t>(*most));
    bool one = stringOf(query, keychain::kMatchLimit) == keychain::kMatchLimitOne;
    auto asked = [&](std::string_view key) {
      auto it = query.find(std::string(key));
      return it != query.end() && it->second == KeychainValue(true);
    };
    bool attributes = asked(keychain::kReturnAttributes), data = asked(keychain::kReturnData);
    if (one && data) {
      found.result = c.secretOf(items.front());
    } else if (one && attributes) {
      found.result = c.attributesOf(items.front());
    } else if (attributes) {
      std::vector<KeychainQuery> maps = listing(c, items);
      if (data) {
        std::map<std::string, Bytes> secrets = c.secretsOf(items);
        for (std::size_t i = 0; i < items.size(); ++i) {
          auto secret = secrets.find(items[i]);
          if (secret != secrets.end()) maps[i][std::string(keychain::kValueData)] = std::move(secret->second);
        }
      }
      found.result = std::move(maps);
    } else if (!data) {
      found.result = std::vector<KeychainQuery>(items.size());
    }
    return status::kSuccess;
  });
  if (found.status != status::kSuccess) found.result.reset();
  return found;
}

std::vector<KeychainQuery> SecretServiceKeychain::listing(const Connection& c,
                                                          const std::vector<std::string>& items) {
  // The service signals a change before it answers a later call, so draining the context now
  // counts every change made before our search.
  context_->settle();
  if (changes_ != knownAt_) known_.clear();
  uint64_t before = changes_;
  std::vector<std::string> unknown;
  for (const auto& item : items) {
    if (!known_.contains(item)) unknown.push_back(item);
  }
  std::vector<KeychainQuery> read = c.attributesOf(unknown);
  context_->settle();

  std::vector<KeychainQuery> maps;
  maps.reserve(items.size());
  std::map<std::string, KeychainQuery> kept;
  auto next = read.begin();
  for (const auto& item : items) {
    auto it = known_.find(item);
    maps.push_back(it != known_.end() ? it->second : std::move(*next++));
    kept.emplace(item, maps.back());
  }
  // Maps read while something changed may already be out of date: keep none of them.
  if (changes_ == before) {
    known_ = std::move(kept);
    knownAt_ = before;
  } else {
    known_.clear();
  }
  return maps;
}

int32_t SecretServiceKeychain::remove(const KeychainQuery& query, KeychainAsked asked) {
  ++changes_;
  return withCollection(asked, [&](const Connection& c, const std::string& collection) {
    std::vector<std::string> items = c.search(collection, attributesOf(query));
    if (items.empty()) return status::kItemNotFound;
    std::vector<Connection::Outcome> answers =
        c.callEach(items, kItemInterface, "Delete", []() -> GVariant* { return nullptr; }, "(o)");
    std::optional<BusFailure> failure;
    for (const auto& answer : answers) {
      if (answer.failure) {
        // An item deleted meanwhile by someone else is gone all the same.
        if (answer.failure->status != status::kItemNotFound && !failure) failure = answer.failure;
        continue;
      }
      const char* prompt = nullptr;
      g_variant_get(answer.answer.get(), "(&o)", &prompt);
      try {
        c.refusePrompt(prompt);
      } catch (const BusFailure& refused) {
        if (!failure) failure = refused;
      }
    }
    if (failure) throw *failure;
    return status::kSuccess;
  });
}

}  // namespace vantle::platform

// The module's factory (KeychainBackendFactory): connects nothing until the first call.
extern "C" __attribute__((visibility("default"))) vantle::platform::KeychainBackend*
vantle_keychain_backend() {
  return new vantle::platform::SecretServiceKeychain();
}
