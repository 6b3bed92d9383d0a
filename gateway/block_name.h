#ifndef PELMAROSTIVKANE_GATEWAY_BLOCK_NAME_H
#define PELMAROSTIVKANE_GATEWAY_BLOCK_NAME_H

// The name under which the host knows the block; the MEX file carries it too.
inline constexpr const char* blockName = "Pelmarostivkane";
inline constexpr const char* callerLabel = "MEX level2 S-function \"Pelmarostivkane\"";

#endif
