#pragma once

#import <FinderSync/FinderSync.h>

/** The extension's principal class, created and called by Finder. It offers
    "Inspect with Sonderine" when every selected item is an audio file and
    hands the files to the application by URL. It only translates between
    Finder's objects and the portable core, which makes every decision; it
    keeps no state between calls. */
@interface FinderSync : FIFinderSync
@end
