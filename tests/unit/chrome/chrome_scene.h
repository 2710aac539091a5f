// A Chrome scene for the install's tests: menus that open windows and the extensions page, a page
// whose Developer mode, "Load unpacked", cards and Details react, a folder window that follows
// posted keys, and a store page with its add box.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_chrome_windows.h"

namespace vantle::chrome_test {

inline const std::string kWanted(32, 'a');
inline const std::string kOther(32, 'b');
inline const std::string kListing = "https://chromewebstore.google.com/detail/vantle/" + kWanted;

struct Scene {
  explicit Scene(std::shared_ptr<WindowsSystem> s) : system(std::move(s)) {
    auto& app = *system->app;
    app.bar = live("AXMenuBar");
    fileMenu = menu("File");
    newWindow = item(fileMenu, "New Window");
    newWindow->onPress = [this] { openWindow("New Tab - Google Chrome - " + profile); };
    windowMenu = menu("Window");
    extensions = item(windowMenu, "Extensions");
    extensions->onPress = [this] {
      if (auto main = mainWindow()) showExtensions(main);
    };
    auto first = openWindow("Old - Google Chrome - " + profile);
    (void)first;
  }

  std::shared_ptr<LiveNode> menu(const std::string& title) {
    auto entry = live("AXMenuBarItem", title);
    system->app->bar->add(entry);
    return std::static_pointer_cast<LiveNode>(entry->add(live("AXMenu")));
  }
  std::shared_ptr<LiveNode> item(const std::shared_ptr<LiveNode>& menu, const std::string& title) {
    auto i = live("AXMenuItem", title);
    i->actionNames = {"AXPress"};
    menu->add(i);
    return i;
  }
  void addProfile(const std::string& name, std::function<void()> onPress = {}) {
    if (!profilesMenu) profilesMenu = menu("Profiles");
    auto i = withId(item(profilesMenu, name), "switchToProfileFromMenu:");
    i->onPress = std::move(onPress);
  }

  std::shared_ptr<LiveNode> mainWindow() { return std::static_pointer_cast<LiveNode>(system->app->main); }
  std::shared_ptr<LiveNode> openWindow(const std::string& title) {
    auto window = live("AXWindow", title);
    system->app->wins.insert(system->app->wins.begin(), window);
    system->app->main = window;
    return window;
  }

  // The extensions page in `window`, with the cards in `cards`.
  void showExtensions(const std::shared_ptr<LiveNode>& window) {
    window->kids.clear();
    area = live("AXWebArea");
    area->web["AXURL"] = "chrome://extensions/";
    window->add(area);
    devMode = withDom(live("AXCheckBox", "Developer mode"), "devMode");
    devMode->state().value = devModeOn ? "1" : "0";
    devMode->onPress = [this] {
      devMode->state().value = "1";
      if (devModeOpens) addLoadUnpacked();
    };
    area->add(devMode);
    if (devModeOn) addLoadUnpacked();
    list = live("AXGroup");
    area->add(list);
    for (const auto& card : cards) addCard(card.name, card.id, card.value);
    pageWindow = window;
  }
  void addLoadUnpacked() {
    loadUnpacked = withDom(live("AXButton", "Load unpacked"), "loadUnpacked");
    loadUnpacked->onPress = [this] { openFolderWindow(); };
    area->add(loadUnpacked);
  }
  struct Card {
    std::string name;
    std::string id;
    std::string value;
  };
  // One card; its switch turns on when pressed (unless `stuck`), its Details opens its page.
  std::shared_ptr<LiveNode> addCard(const std::string& name, const std::string& id,
                                    const std::string& value) {
    auto card = list->add(live("AXGroup"));
    card->add(withDom(live("AXHeading", name), "name"));
    if (!id.empty()) {
      auto line = card->add(withDom(live("AXGroup"), "extension-id"));
      line->add(live("AXStaticText", "ID: " + id));
    }
    auto details = withDom(live("AXButton", "Details"), "detailsButton");
    details->onPress = [this, id] { showDetails(id.empty() ? kWanted : id); };
    card->add(details);
    auto toggle = withDom(live("AXCheckBox"), "enableToggle");
    toggle->state().value = value;
    toggle->actionNames = {"AXPress"};
    toggle->onPress = [this, t = toggle.get()] {
      if (!stuck) t->state().value = "1";
    };
    card->add(toggle);
    return toggle;
  }
  // The Details page of `id` in the page window, with its file-URL switch at `fileValue`.
  void showDetails(const std::string& id) {
    pageWindow->kids.clear();
    area = live("AXWebArea");
    area->web["AXURL"] = "chrome://extensions/?id=" + id;
    pageWindow->add(area);
    auto pin =
        withDom(live("AXCheckBox", englishPage ? "Pin to toolbar" : "An Symbolleiste anheften"), "crToggle");
    area->add(pin);
    if (!fileSwitchShown) return;
    fileSwitch = withDom(
        live("AXCheckBox", englishPage ? "Allow access to file URLs" : "Zugriff auf Datei-URLs"), "crToggle");
    fileSwitch->state().value = fileValue;
    fileSwitch->onPress = [this] {
      if (onFilePress) return onFilePress();
      fileSwitch->state().value = "1";
    };
    area->add(fileSwitch);
  }

  // The folder window: a sheet drawn by the panel service `service`.
  void openFolderWindow() {
    sheet = withId(live("AXSheet", ""), "open-panel");
    popup = live("AXPopUpButton");
    popup->state().value = "Downloads";
    sheet->add(popup);
    ok = withId(live("AXButton", "Select"), "OKButton");
    ok->onPress = [this] {
      pageWindow->kids.erase(std::remove(pageWindow->kids.begin(), pageWindow->kids.end(), sheet),
                             pageWindow->kids.end());
      if (selectAdds) addCard("Vantle", kWanted, "1");
    };
    cancel = withId(live("AXButton", "Cancel"), "CancelButton");
    cancel->onPress = [this] {
      pageWindow->kids.erase(std::remove(pageWindow->kids.begin(), pageWindow->kids.end(), sheet),
                             pageWindow->kids.end());
    };
    sheet->add(ok);
    sheet->add(cancel);
    pageWindow->add(sheet);
    if (newService) system->panels.insert(service);
    system->onPost = [this](SheetKey key, int32_t pid) {
      if (afterPost) afterPost(key);
      if (pid != service || !panelAnswers) return;
      if (key == SheetKey::goTo) {
        field = withId(live("AXTextField"), "PathTextField");
        field->canSet = true;
        sheet->add(field);
      } else if (field) {
        auto path = field->state().value.value_or("");
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        popup->state().value = path.substr(path.rfind('/') + 1);
        sheet->kids.erase(std::remove(sheet->kids.begin(), sheet->kids.end(), field), sheet->kids.end());
      }
    };
  }

  // Chrome started with the listing opens a window with the store page.
  void storeOpens(const std::string& button = "Add to Chrome") {
    system->onStart = [this, button](const std::optional<std::string>&,
                                     const std::optional<std::string>& page) {
      if (!page) return false;
      storeWindow = openWindow("Vantle - Chrome Web Store - Google Chrome - " + profile);
      auto web = storeWindow->add(live("AXWebArea"));
      web->web["AXURL"] = *page;
      storeButton = live("AXButton", button);
      storeButton->onPress = [this] { openAddBox(); };
      web->add(storeButton);
      return true;
    };
  }
  void openAddBox() {
    if (caution) {
      auto alert = live("AXWindow", "Proceed with caution");
      alert->onRead = onCaution;
      auto b = live("AXButton", "Continue to install");
      alert->add(b);
      system->app->wins.push_back(alert);
      return;
    }
    box = live("AXSheet", "Add \"Vantle\"?");
    box->add(live("AXScrollArea"));
    box->add(live("AXButton", "Cancel"));
    auto add = live("AXButton", "Add extension");
    add->onPress = [this] {
      storeWindow->kids.erase(std::remove(storeWindow->kids.begin(), storeWindow->kids.end(), box),
                              storeWindow->kids.end());
      if (pageWindow && list) addCard("Vantle", kWanted, "1");
    };
    box->add(add);
    storeWindow->add(box);
  }

  std::shared_ptr<WindowsSystem> system;
  std::string profile = "Person 1";
  std::vector<Card> cards;
  bool devModeOn = false;
  bool devModeOpens = true;  // turning Developer mode on shows "Load unpacked"
  bool stuck = false;        // card switches do not turn on
  bool selectAdds = true;    // Select adds the extension's card, on
  bool englishPage = true;
  bool fileSwitchShown = true;
  std::string fileValue = "0";
  std::function<void()> onFilePress;  // runs in place of the file-URL switch turning on
  bool caution = false;
  std::function<void()> onCaution;  // when the caution window is read
  int32_t service = 4242;
  bool newService = true;    // the folder window brings its own panel service
  bool panelAnswers = true;  // the panel follows the keys posted to it
  std::function<void(SheetKey)> afterPost;

  std::shared_ptr<LiveNode> fileMenu, newWindow, windowMenu, extensions, profilesMenu;
  std::shared_ptr<LiveNode> pageWindow, area, devMode, loadUnpacked, list, fileSwitch;
  std::shared_ptr<LiveNode> sheet, popup, ok, cancel, field;
  std::shared_ptr<LiveNode> storeWindow, storeButton, box;
};

}  // namespace vantle::chrome_test
