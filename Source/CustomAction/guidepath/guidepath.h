// guidepath: records the help folder of the user's language.
#pragma once

// guidepath key before after; always 0.
int RunGuidePath(int argc, char** argv);
