#include "host/macos/secure_restorable_state.h"

#import <AppKit/AppKit.h>
#include <objc/runtime.h>

#include <string>

namespace orva::host {

namespace {
BOOL answerYes(id, SEL, NSApplication*) { return YES; }
}  // namespace

// Qt's platform plugin sets its own application delegate, which in Qt 6.4 gives no answer to
// applicationSupportsSecureRestorableState: (macOS 14 then warns and restores without secure coding).
// The answer YES is added to that delegate's class unless it has one of its own, and the delegate is
// set again so that AppKit looks afresh at what it answers.
void supportSecureRestorableState() {
    id<NSApplicationDelegate> delegate = NSApp.delegate;
    if (delegate == nil) return;
    const SEL question = @selector(applicationSupportsSecureRestorableState:);
    // Returns BOOL (its code differs between x86_64 and arm64), takes self, _cmd and the application.
    const std::string types = std::string(@encode(BOOL)) + "@:@";
    const IMP answer = reinterpret_cast<IMP>(answerYes);
    if (class_addMethod(object_getClass(delegate), question, answer, types.c_str())) {
        NSApp.delegate = nil;
        NSApp.delegate = delegate;
    }
}

}  // namespace orva::host
