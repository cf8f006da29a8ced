// Splitting and judging the paths and names the tools are handed, in the
// system's ANSI code page. A separator ('\' or '/') or a colon counts only
// as a single-byte character: in a double-byte code page such as 932 a
// trail byte may read as '\', and it separates nothing.
#pragma once

#include <string>
#include <vector>

// Whether the character at p is a path separator, '\' or '/'.
bool IsPathSeparator(const char* p);

// Whether the last character of the path is a backslash ('/' does not count).
bool EndsWithBackslash(const char* pszPath);

// The components of the path between its separators, empty ones included:
// "a\b" gives {"a", "b"}, "\a\" gives {"", "a", ""}, "" gives {""}.
std::vector<std::string> SplitPath(const char* pszPath);

// What follows the last separator of the path (all of it when there is none).
std::string LastPathComponent(const char* pszPath);

// A component made only of dots and spaces names the folder itself or its
// parent once Windows has dropped trailing dots and spaces.
bool IsDotsOnly(const std::string& strComponent);

// A relative folder name that stays below the folder it is joined to: not
// empty, not rooted, no drive or stream colon, no dots-only component.
bool IsFolderBelow(const char* pszFolder);

// A file name with no folder part: one component, not empty and not
// dots-only, without a colon.
bool IsPlainFileName(const char* pszName);
