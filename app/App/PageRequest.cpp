#include "app/App/PageRequest.hpp"

#include "app/App/AppDelegate.hpp"
#include "app/Support/Notifications.hpp"
#include "platform/NotificationCenter.hpp"

namespace wendlow {

void requestPage(MainTab tab) {
    if (auto* delegate = AppDelegate::shared()) delegate->showMain(tab);
    platform::NotificationCenter::defaultCenter().post(wendlowShowTab, tab);
}

}  // namespace wendlow
