#include "secure_restorable_state.h"

#import <AppKit/AppKit.h>
#include <objc/runtime.h>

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
    if (class_addMethod(object_getClass(delegate), question, reinterpret_cast<IMP>(answerYes), "c@:@")) {
        NSApp.delegate = nil;
        NSApp.delegate = delegate;
    }
}

}  // namespace orva::host
