/* The lean host's array: a dense double matrix. */
#ifndef PELMAROSTIVKANE_BENCH_LEAN_ARRAY_SERVICES_H
#define PELMAROSTIVKANE_BENCH_LEAN_ARRAY_SERVICES_H

#include <stddef.h>

#include "array_services.h"

struct mxArray_tag {
    size_t rows;
    size_t columns;
    double* elements;
};

#endif
