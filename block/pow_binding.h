#ifndef PELMAROSTIVKANE_BLOCK_POW_BINDING_H
#define PELMAROSTIVKANE_BLOCK_POW_BINDING_H

// glibc 2.29 gave pow a new symbol version. Binding the original one keeps
// the MEX file loadable on every glibc from 2.17 on; both versions share the
// same core routine and return the same values (the old one only adds
// errno/matherr handling on special cases).
#if defined(__linux__) && defined(__x86_64__) && defined(__GLIBC__)
__asm__(".symver pow,pow@GLIBC_2.2.5");
#endif

#endif
