// The container application of the Finder extension. macOS registers an app
// extension only from an application's Contents/PlugIns folder, so this small
// application carries it there. Opening it says whether the extension is on
// and where it is turned on, which depends on the macOS release, and takes the
// user to that page.

#import <AppKit/AppKit.h>
#import <FinderSync/FinderSync.h>

namespace
{

/** The extension's bundle id (finder/CMakeLists.txt), for the Terminal way. */
NSString* const extensionId = @"com.quorvane.sonderine.finder.extension";

/** Where the switch has been: macOS moved it twice. */
enum class SwitchPlace
{
    preferencesExtensions, // macOS 11 and 12: System Preferences › Extensions
    privacyExtensions,     // macOS 13 and 14: System Settings › Privacy & Security › Extensions
    loginItemsExtensions   // macOS 15 on: System Settings › General › Login Items & Extensions
};

bool atLeast (NSInteger major, NSInteger minor)
{
    return [NSProcessInfo.processInfo isOperatingSystemAtLeastVersion: NSOperatingSystemVersion { major, minor, 0 }];
}

SwitchPlace switchPlace()
{
    if (atLeast (15, 0))
        return SwitchPlace::loginItemsExtensions;
    if (atLeast (13, 0))
        return SwitchPlace::privacyExtensions;
    return SwitchPlace::preferencesExtensions;
}

NSString* whereToTurnOn (SwitchPlace place)
{
    switch (place)
    {
        case SwitchPlace::loginItemsExtensions:
            return @"Turn on “Sonderine” in System Settings › General › Login Items & Extensions: "
                   @"under Extensions, click ⓘ beside “Sonderine Finder” (or, listed by category, "
                   @"beside File Providers).";
        case SwitchPlace::privacyExtensions:
            return @"Turn on “Sonderine” in System Settings › Privacy & Security › Extensions "
                   @"› Added Extensions.";
        case SwitchPlace::preferencesExtensions:
            break;
    }
    return @"Turn on “Sonderine” in System Preferences › Extensions › Added Extensions.";
}

NSString* explanation (bool enabled, SwitchPlace place)
{
    if (enabled)
        return @"“Inspect with Sonderine” is in Finder’s context menu for audio files.";

    NSString* text = [whereToTurnOn (place) stringByAppendingString:
                         @" Finder then offers “Inspect with Sonderine” for audio files."];

    // macOS 15.0 and 15.1 list no Finder extension at all; 15.2 brought them
    // back. There only Terminal can turn it on.
    if (place == SwitchPlace::loginItemsExtensions && ! atLeast (15, 2))
        text = [text stringByAppendingFormat:
                         @"\n\nThis release of macOS leaves Finder extensions out of that list: "
                         @"turn it on in Terminal with\npluginkit -e use -i %@",
                         extensionId];
    return text;
}

bool openAddress (NSString* address)
{
    NSURL* url = [NSURL URLWithString: address];
    return url != nil && [NSWorkspace.sharedWorkspace openURL: url];
}

/** Opens the page with the switch. Apple documents none of these addresses:
    they are the ones System Settings has answered to on each release, as
    used by other Finder extensions. An address it no longer knows still
    opens System Settings, at its first page; when none opens at all, the
    FinderSync framework's own call shows what it takes for the right page. */
void openSwitchPlace (SwitchPlace place)
{
    switch (place)
    {
        case SwitchPlace::loginItemsExtensions:
            if (openAddress (@"x-apple.systempreferences:com.apple.LoginItems-Settings.extension"))
                return;
            break;
        case SwitchPlace::privacyExtensions:
            if (openAddress (@"x-apple.systempreferences:com.apple.ExtensionsPreferences?extensionPointIdentifier=com.apple.FinderSync")
                || openAddress (@"x-apple.systempreferences:com.apple.ExtensionsPreferences"))
                return;
            break;
        case SwitchPlace::preferencesExtensions:
            // System Preferences does not open this pane from an address of
            // its scheme; the pane's own file opens it.
            if ([NSWorkspace.sharedWorkspace openURL: [NSURL fileURLWithPath: @"/System/Library/PreferencePanes/Extensions.prefPane"]])
                return;
            break;
    }
    [FIFinderSyncController showExtensionManagementInterface];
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
        const auto place = switchPlace();

        NSAlert* alert = [[NSAlert alloc] init];
        alert.messageText = enabled ? @"The Sonderine Finder extension is on" : @"The Sonderine Finder extension is installed";
        alert.informativeText = explanation (enabled, place);
        [alert addButtonWithTitle: place == SwitchPlace::preferencesExtensions ? @"Open Extensions Preferences"
                                                                                : @"Open Extensions Settings"];
        [alert addButtonWithTitle: @"Done"];

        if ([alert runModal] == NSAlertFirstButtonReturn)
            openSwitchPlace (place);
    }

    return 0;
}
