// The container application of the Finder extension. macOS registers an app
// extension only from an application's Contents/PlugIns folder, so this small
// application carries it there. Opening it says what the extension does and
// takes the user to the page where extensions are turned on.

#import <AppKit/AppKit.h>
#import <FinderSync/FinderSync.h>

namespace
{

NSString* explanation (bool enabled)
{
    if (enabled)
        return @"“Inspect with Sonderine” is in Finder’s context menu for audio files.";

    return @"Turn on “Sonderine” under System Settings › Privacy & Security › Extensions "
           @"› Added Extensions. Finder then offers “Inspect with Sonderine” for audio files.";
}

} // namespace

int main()
{
    @autoreleasepool
    {
        [NSApplication sharedApplication];
        [NSApp setActivationPolicy: NSApplicationActivationPolicyRegular];
        [NSApp activateIgnoringOtherApps: YES];

        const bool enabled = [FIFinderSyncController isExtensionEnabled];

        NSAlert* alert = [[NSAlert alloc] init];
        alert.messageText = enabled ? @"The Sonderine Finder extension is on" : @"The Sonderine Finder extension is installed";
        alert.informativeText = explanation (enabled);
        [alert addButtonWithTitle: @"Open Extensions Settings"];
        [alert addButtonWithTitle: @"Done"];

        if ([alert runModal] == NSAlertFirstButtonReturn)
            [FIFinderSyncController showExtensionManagementInterface];
    }

    return 0;
}
