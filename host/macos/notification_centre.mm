#include "host/macos/notification_centre.h"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>
#include <QString>

namespace orva::host {

void showInNotificationCentre(const QString& title, const QString& body) {
    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    content.title = title.toNSString();
    content.body = body.toNSString();
    UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:[NSUUID UUID].UUIDString
                                                                          content:content
                                                                          trigger:nil];
    [content release];
    UNUserNotificationCenter* centre = [UNUserNotificationCenter currentNotificationCenter];
    // The system asks the user once and keeps the answer; later requests answer at once.
    [centre requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL granted, NSError*) {
                            if (granted) [centre addNotificationRequest:request withCompletionHandler:nil];
                          }];
}

}  // namespace orva::host
