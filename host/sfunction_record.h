/*
 * The records that the block shares with its host: the host ABI.
 *
 * A host that runs the block includes this header (C or C++) and lays its
 * records out exactly like this. Every field is of its natural C type with
 * natural alignment and nothing in between; the static_asserts at the end
 * pin the layout on the 64-bit platforms that MEX files exist for:
 *
 *   SFunctionRecord (448 bytes)
 *     0 modelName            const char*
 *     8 path                 const char*
 *    16 root                 SFunctionRecord*
 *    24 errorStatus          const char*       null while no error stands
 *    32 sizes[40]            int32_t           slots listed below
 *   192 registerInputPorts   int32_t (*)(void* arg, int32_t count)
 *   200 registerInputPortsArg  void*
 *   208 registerOutputPorts  int32_t (*)(void* arg, int32_t count)
 *   216 registerOutputPortsArg void*
 *   224 inputPorts           InputPortRecord*  inputPortCount records
 *   232 outputPorts          OutputPortRecord* outputPortCount records
 *   240 dialogParamCount     int32_t           (4 bytes padding follow)
 *   248 dialogParams         const mxArray**   dialogParamCount handles
 *   256 stateDerivatives     double*
 *   264 portMethods          PortMethods*
 *   272 realWork             double*
 *   280 hostExtension        void*             only tested for null
 *   288 hostInfo             HostInfo*
 *   296 sampleTimes          double*
 *   304 offsetTimes          double*
 *   312 the 17 method slots, 8 bytes each, in the order of the struct
 *
 *   sizes slots: 0 contStateCount, 1 discStateCount, 2 outputPortCount,
 *   3 inputPortCount, 4 callIntArg, 5 blockFeedthrough, 6 sampleTimeCount,
 *   7 paramCount, 8 intWorkCount, 9 realWorkCount, 10 ptrWorkCount,
 *   15-18 checksums (unsigned), 19 structVersion, 20 nonsampledZcCount,
 *   22 modeCount, 23 options (unsigned), 31 declFlags; the others unused.
 *
 *   HostInfo (48 bytes): 0 callMode int32_t, 4 statusFlags uint32_t,
 *   8 portDimsArg void*, 16 genericRequest, 24 portIntArg int32_t,
 *   32 portSampleTimeArg double, 40 portOffsetTimeArg double.
 *
 *   PortMethods (40 bytes): five slots, see the struct.
 *   InputPortRecord (16 bytes): 0 width, 4 directFeedthrough, 8 signalPtrs.
 *   OutputPortRecord (16 bytes): 0 width, 8 signal.
 *
 * While declFlags bit 0 is set, the two width slots hold a
 * SFunctionPortDimsMethod stored through a cast to SFunctionPortIntMethod;
 * the caller casts it back before calling.
 *
 * The host owns the record and everything it points to. The block writes
 * only the fields that its methods declare or compute.
 */
#ifndef PELMAROSTIVKANE_HOST_SFUNCTION_RECORD_H
#define PELMAROSTIVKANE_HOST_SFUNCTION_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "array_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SFunctionRecord SFunctionRecord;

enum { SFUNCTION_SIZES_SLOT_COUNT = 40, SFUNCTION_STRUCT_VERSION = 8480229 };

typedef void (*SFunctionPlainMethod)(SFunctionRecord* record);
typedef void (*SFunctionOutputsMethod)(SFunctionRecord* record, int32_t task);
typedef void (*SFunctionPortMethod)(SFunctionRecord* record, int32_t port);
typedef void (*SFunctionPortIntMethod)(SFunctionRecord* record, int32_t port, int32_t value);
typedef void (*SFunctionPortDimsMethod)(SFunctionRecord* record, int32_t port, void* dimsInfo);
typedef void (*SFunctionPortSampleTimeMethod)(SFunctionRecord* record, int32_t port,
                                              double sampleTime, double offsetTime);
typedef int32_t (*SFunctionRegisterPorts)(void* registerArg, int32_t count);
typedef void (*SFunctionGenericRequest)(SFunctionRecord* record, int32_t request,
                                        int32_t intArg, void* pointerArg);

typedef struct InputPortRecord {
    int32_t width;
    int32_t directFeedthrough;
    const double* const* signalPtrs;
} InputPortRecord;

typedef struct OutputPortRecord {
    int32_t width;
    double* signal;
} OutputPortRecord;

typedef struct HostInfo {
    int32_t callMode;
    uint32_t statusFlags;
    void* portDimsArg;
    SFunctionGenericRequest genericRequest;
    int32_t portIntArg;
    double portSampleTimeArg;
    double portOffsetTimeArg;
} HostInfo;

typedef struct PortMethods {
    SFunctionPortIntMethod mdlSetInputPortFrameData;
    SFunctionPlainMethod mdlSetDefaultPortDimensionInfo;
    SFunctionPlainMethod mdlSetDefaultPortDataTypes;
    SFunctionPlainMethod mdlSetDefaultPortComplexSignals;
    SFunctionPortMethod mdlInitializePropagationPass;
} PortMethods;

struct SFunctionRecord {
    const char* modelName;
    const char* path;
    SFunctionRecord* root;
    const char* errorStatus;
    int32_t sizes[SFUNCTION_SIZES_SLOT_COUNT];
    SFunctionRegisterPorts registerInputPorts;
    void* registerInputPortsArg;
    SFunctionRegisterPorts registerOutputPorts;
    void* registerOutputPortsArg;
    InputPortRecord* inputPorts;
    OutputPortRecord* outputPorts;
    int32_t dialogParamCount;
    const mxArray** dialogParams;
    double* stateDerivatives;
    PortMethods* portMethods;
    double* realWork;
    void* hostExtension;
    HostInfo* hostInfo;
    double* sampleTimes;
    double* offsetTimes;

    SFunctionPlainMethod mdlInitializeSizes;
    SFunctionPortIntMethod mdlSetInputPortWidth;
    SFunctionPortIntMethod mdlSetOutputPortWidth;
    SFunctionPortIntMethod mdlSetInputPortDataType;
    SFunctionPortIntMethod mdlSetOutputPortDataType;
    SFunctionPlainMethod mdlInitializeSampleTimes;
    SFunctionPortSampleTimeMethod mdlSetInputPortSampleTime;
    SFunctionPortSampleTimeMethod mdlSetOutputPortSampleTime;
    SFunctionPlainMethod mdlSetWorkWidths;
    SFunctionPlainMethod mdlCheckParameters;
    SFunctionPlainMethod mdlGetTimeOfNextVarHit;
    SFunctionOutputsMethod mdlOutputs;
    SFunctionPlainMethod mdlDerivatives;
    SFunctionPlainMethod mdlZeroCrossings;
    SFunctionPlainMethod mdlTerminate;
    SFunctionPortIntMethod mdlSetInputPortComplexSignal;
    SFunctionPortIntMethod mdlSetOutputPortComplexSignal;
};

#ifdef __cplusplus
}
#define PELMARO_STATIC_ASSERT static_assert
#else
#define PELMARO_STATIC_ASSERT _Static_assert
#endif

PELMARO_STATIC_ASSERT(sizeof(void*) == 8, "MEX files are 64-bit only");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, errorStatus) == 24, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, sizes) == 32, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, registerInputPorts) == 192, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, outputPorts) == 232, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, dialogParamCount) == 240, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, dialogParams) == 248, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, hostInfo) == 288, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, offsetTimes) == 304, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, mdlInitializeSizes) == 312, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, mdlCheckParameters) == 384, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, mdlOutputs) == 400, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, mdlDerivatives) == 408, "record layout");
PELMARO_STATIC_ASSERT(offsetof(SFunctionRecord, mdlSetOutputPortComplexSignal) == 440,
                      "record layout");
PELMARO_STATIC_ASSERT(sizeof(SFunctionRecord) == 448, "record layout");
PELMARO_STATIC_ASSERT(offsetof(HostInfo, statusFlags) == 4, "host info layout");
PELMARO_STATIC_ASSERT(offsetof(HostInfo, portDimsArg) == 8, "host info layout");
PELMARO_STATIC_ASSERT(offsetof(HostInfo, genericRequest) == 16, "host info layout");
PELMARO_STATIC_ASSERT(offsetof(HostInfo, portIntArg) == 24, "host info layout");
PELMARO_STATIC_ASSERT(offsetof(HostInfo, portSampleTimeArg) == 32, "host info layout");
PELMARO_STATIC_ASSERT(sizeof(HostInfo) == 48, "host info layout");
PELMARO_STATIC_ASSERT(sizeof(PortMethods) == 40, "port methods layout");
PELMARO_STATIC_ASSERT(offsetof(InputPortRecord, signalPtrs) == 8, "input port layout");
PELMARO_STATIC_ASSERT(sizeof(InputPortRecord) == 16, "input port layout");
PELMARO_STATIC_ASSERT(offsetof(OutputPortRecord, signal) == 8, "output port layout");
PELMARO_STATIC_ASSERT(sizeof(OutputPortRecord) == 16, "output port layout");

#ifdef __cplusplus
#include <cstdint>

/* The named slots of the sizes group; the code reaches a slot only by name. */
enum class SizesSlot : int {
    contStateCount = 0,
    discStateCount = 1,
    outputPortCount = 2,
    inputPortCount = 3,
    callIntArg = 4,
    blockFeedthrough = 5,
    sampleTimeCount = 6,
    paramCount = 7,
    intWorkCount = 8,
    realWorkCount = 9,
    ptrWorkCount = 10,
    firstChecksum = 15,
    lastChecksum = 18,
    structVersion = 19,
    nonsampledZcCount = 20,
    modeCount = 22,
    options = 23,
    declFlags = 31,
};

inline int32_t& slot(SFunctionRecord* record, SizesSlot which) {
    return record->sizes[static_cast<int>(which)];
}

/* Slots whose 32 bits the host reads as unsigned. */
inline bool isUnsignedSlot(int index) {
    return (index >= static_cast<int>(SizesSlot::firstChecksum) &&
            index <= static_cast<int>(SizesSlot::lastChecksum)) ||
           index == static_cast<int>(SizesSlot::options);
}

inline constexpr int32_t declFlagPortDimsInfo = 0x1;
inline constexpr int32_t declFlagPortCountsRegistered = 0x2;
#endif

#endif
