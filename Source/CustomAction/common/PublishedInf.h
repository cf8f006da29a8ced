// Finding the published copy of a driver package's INF file: when the
// package is added to the driver store, the system keeps a copy of its INF
// in its INF folder as "oem<n>.inf". The copy is told by its content alone.
#pragma once

#include <string>

#include "platform/platform.h"

enum class InfSearchResult {
    NoCandidates,   // "oem*.inf" matched nothing at all (or the INF folder could not be searched)
    NoMatch,        // there were candidates, none equal to the package INF
    Match,          // the first equal candidate, in the folder's listing order
};

// Searches "<pszSystemRoot>\inf\oem*.inf" for the first file whose bytes are
// exactly those of pszPackageInf (same length, same bytes). A package INF
// or a candidate that cannot be opened or read is no match for that
// candidate, and the search goes on. strMatch receives the full path
// "<pszSystemRoot>\inf\<name>" of the match, and is emptied otherwise.
InfSearchResult FindPublishedInf(LPCSTR pszSystemRoot, LPCSTR pszPackageInf, std::string& strMatch);
