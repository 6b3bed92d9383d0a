// Parameters, inputs and the bits of V that the block must give for them,
// for the formula's own test and for the built MEX file. The expected bits
// come from an independent evaluation of the grouping, each square the
// nearest double (x times x).
#pragma once

#include <cstdint>

struct VoltageCase {
    const char* name;
    double parameters[11];  // R, L, K, J, dvrot, m, dvtrans, cgear, i, cbreak, x0
    double inputs[6];
    uint64_t expected;
};

// Squares that glibc's pow(x, 2.0) misses by one unit in the last place:
// with them V comes out one or two units off the value of the nearest squares.
inline constexpr VoltageCase nearestSquareCases[] = {
    {"K = 9.072", {2, 0.5, 9.072, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5}, {1, 2, 3, 4, 5, 6}, 0x405b62ff26ef0520},
    {"K = 4.686553990598954", {2, 0.5, 4.686553990598954, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5},
     {0.031, 0.42, -1.7, 12.5, -80.0, 310.0}, 0x4048766fcf2847fc},
    {"i = 2.759", {2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2.759, 8, 0.5}, {1, 2, 3, 4, 5, 6}, 0x406cbef594316f21},
};

struct VoltageBitCase {
    uint64_t parameters[11];
    uint64_t inputs[6];
    uint64_t expected;
};

// Random parameters of both signs and random inputs, with a subnormal square
// of K, a huge input and a negative zero among them.
inline constexpr VoltageBitCase voltageBitCases[] = {
    {{0x4013db706b6a9427, 0x3fee94b814cbe88c, 0x40133382a8d63c28, 0x4019c9a0bcc2f82e, 0x4020eba6684c640d, 0x400b7bb2cec47693, 0x401a64e70236bd23, 0x401bfeb3053d3d55, 0x4011487e9fd0e154, 0x4002b7f6ac5e53cf, 0x4022abdfe1aaf58d},
     {0x403f3f2d54de1298, 0x403d932bd22e2cc8, 0xc0130d7b38c1ed60, 0x4052906cfd6b5a76, 0x4053872716bd8e3c, 0x40517fb3daaacffc},
     0x40acaa096f7286c7},
    {{0x4005b9ab274bbf98, 0x3fe90bf73fe5398f, 0x4016b7aa90c5bc9a, 0x3fd9dc7f3a813b3f, 0x4016c9fc08d89215, 0xc0166a2cdfaf6998, 0x4011206af3fc14cf, 0x400ed088d286bf58, 0xc022f97cede1c089, 0x4016c605aaec30b9, 0x3fe75dbf3a808c6d},
     {0xc0584560ecf21068, 0x4053f545c6f70d66, 0x404306383794a2e4, 0x40048f6f74ae2420, 0x4055450e5ba0e59c, 0xc04f462b1ff8fdcd},
     0xc0b5439e13d4ffd1},
    {{0xc013193fbbc28904, 0x3ff172d619261073, 0x3fdca6f9138422a3, 0xc013d89660fbac4c, 0x401290abfc4cfd97, 0xbfe673ab405b9deb, 0x400f4932fdc80098, 0xc01a61f801feb28b, 0x3fee3dab861f186e, 0x400e82fdabcefbaf, 0x40231a0d842f206e},
     {0x4050b915e1884216, 0x404ed4699c45fc68, 0xc0421136a1c942a4, 0xc04691038b6cc33b, 0xc04d7b5b4431491b, 0xc04fd632ca5887d1},
     0xc0ba60b5bf943581},
    {{0x3ff6333d4d72f3f2, 0x400fa2aeae2092eb, 0x3fee1ee6a2b01044, 0xc01e85aa9aa3b7ab, 0xc02202a17ac671bd, 0x400ddc3469addf60, 0x4014b336b69ad44a, 0x401ba427b19cda09, 0x40114d264dfcfc71, 0x4010625661accb7c, 0x400c7c0d0e1bb38d},
     {0x404c229ad9767504, 0xc054ce20add6a3fa, 0xc04259f7ed9c0b04, 0xc02c00afd76f1088, 0x4054ee36ecd120c6, 0xc05613d6f20df705},
     0x40cab57318cad7af},
    {{0x4023a779860045bd, 0xc000eaf4b5c733f2, 0x4020813a370effbe, 0x40001b6acfa56a1c, 0x4015abf9c51fcf81, 0x401fd9b8d6520b42, 0xc01c155c142115d9, 0x401691a9720d41b2, 0x4004dc6e3d2cbe4a, 0xbfed5886733fa4fe, 0x3ffa151319af5cfc},
     {0x40466349f9ef7104, 0x405093e3725e323c, 0x404586f7eaaf1aac, 0xc05691e03a4e65d6, 0xc04f7f82ac865d81, 0xc0041c4a585a1800},
     0xc043dbf48cb4f12e},
    {{0x40209bff7d2e578c, 0x402160dbc4c25d5e, 0x1eb67e9c127b6e74, 0x4013ca846b7ac0bf, 0x4022a4b39ee2fce2, 0xbff9c008483510c7, 0xc01275261c2579a3, 0x40186e4b07b08e13, 0xc0234d980cc596ad, 0x4008b94919168de5, 0x401a6d6a78b9b6d3},
     {0xc0456fd7a1072db8, 0xc04886859c8fb7da, 0xbffd4d75d19f5040, 0xc03cae5699aab104, 0x4056e99b8b4a8764, 0x4043be3f96e78df8},
     0x621f485b0dc9f06b},
    {{0xc020943f9f1c70ff, 0xc01f043cdeefdb0e, 0xc0232b5f46ab91c8, 0x401eebce0d53cd69, 0x40171aef0ef8d87f, 0x4005b4fd49f665e9, 0x3ff712e4b1142ef6, 0xc012877e271c3ee5, 0x400a1ad463dd1198, 0xbfec096572adeeb6, 0xc022e15abac11a78},
     {0xc009765382c05d80, 0x4045e1962d0073c0, 0xc04821e6baf8c3a3, 0xc0330dd5d668d4a8, 0xc042e1a50cc417de, 0x7e37e43c8800759c},
     0xfe55e140f3d9deae},
    {{0x4014443067fc09ca, 0x401d8ef97093abc9, 0x4013898ead7bcba6, 0x40173ae32ccb7bb4, 0x4018e65672233cb5, 0xc0091f1703ca3b9f, 0xc01a1544756145c3, 0x3fea783d5b13a148, 0x401218f6af44061b, 0x4008000000000001, 0xc00441dbb5c18d5e},
     {0x8000000000000000, 0x404cb53b5682f364, 0xc04d1f7ff2c98907, 0xc04971d4b9278ea3, 0x401afe5bc554fe60, 0xc03aa657c462360c},
     0x40bfd31db14514c0},
};
