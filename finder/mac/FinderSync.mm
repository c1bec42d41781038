#import "FinderSync.h"

#import <AppKit/AppKit.h>

#include "finder/AudioSelection.h"
#include "finder/InspectUrl.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

/** Finder's selection as the core sees it. The path is the URL's POSIX path
    in the bytes the system reports: no normalisation, so the application
    receives the very name on disk. A path that has no UTF-8 form stays empty
    and so never counts as an audio file. */
std::vector<finder::SelectedItem> itemsOf (NSArray<NSURL*>* urls)
{
    std::vector<finder::SelectedItem> items;
    items.reserve (urls.count);

    for (NSURL* url in urls)
    {
        const char* path = url.fileURL ? url.path.UTF8String : nullptr;

        finder::SelectedItem item;
        item.isFile = path != nullptr;
        item.path = path != nullptr ? path : "";
        items.push_back (std::move (item));
    }

    return items;
}

/** The application's icon at menu size. The extension lies in the PlugIns
    folder of the application bundle's Contents folder, so three levels up
    from the extension's bundle is the application. */
NSImage* applicationIcon()
{
    NSURL* application = [NSBundle mainBundle].bundleURL;

    for (int level = 0; level < 3; ++level)
        application = application.URLByDeletingLastPathComponent;

    NSImage* icon = [[NSWorkspace sharedWorkspace] iconForFile: application.path];
    icon.size = NSMakeSize (16.0, 16.0);
    return icon;
}

/** The selected files when they all count as audio files, read afresh on each
    call: the selection may change between the menu and the click. A plain
    function, not a method: a message to nil returning a C++ object would
    leave it undefined. */
std::optional<std::vector<std::string>> selectedAudioFiles()
{
    // A missing answer is an empty list, which the core refuses.
    return finder::audioSelection (itemsOf ([[FIFinderSyncController defaultController] selectedItemURLs]));
}

} // namespace

@implementation FinderSync

- (instancetype) init
{
    self = [super init];

    if (self != nil)
    {
        // Watching the root makes Finder ask about items anywhere below it.
        NSURL* root = [NSURL fileURLWithPath: @"/" isDirectory: YES];
        [FIFinderSyncController defaultController].directoryURLs = [NSSet setWithObject: root];
    }

    return self;
}

- (NSMenu*) menuForMenuKind: (FIMenuKind) kind
{
    if (kind != FIMenuKindContextualMenuForItems || ! selectedAudioFiles())
        return nil;

    // No target: the action travels to this object.
    NSMenuItem* item = [[NSMenuItem alloc] initWithTitle: @(finder::menuTitle)
                                                  action: @selector (inspect:)
                                           keyEquivalent: @""];
    item.image = applicationIcon();

    NSMenu* menu = [[NSMenu alloc] initWithTitle: @""];
    [menu addItem: item];
    return menu;
}

- (IBAction) inspect: (id) sender
{
    (void) sender;

    const auto files = selectedAudioFiles();
    const auto url = files ? finder::inspectUrl (*files) : std::nullopt;

    if (! url)
        return;

    // The text is plain ASCII, every other byte being percent-encoded; an URL
    // the system still refuses to form is not opened.
    NSURL* target = [NSURL URLWithString: @(url->c_str())];

    if (target != nil)
        [[NSWorkspace sharedWorkspace] openURL: target];
}

@end
