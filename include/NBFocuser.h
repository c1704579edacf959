/*
 * NimboFocuser: find and drive motorised telescope focusers over USB HID.
 *
 * Copyright (c) 2026, NimboFocuser maintainers
 * SPDX-License-Identifier: BSD-3-Clause (see the LICENSE file)
 *
 * Every function returns one of the result codes below and never throws.
 * Device ids come from NBFocuserScan and stay valid until a later scan no
 * longer finds (or no longer hears) that focuser; ids are never reused while
 * the library stays loaded.
 *
 * Locking: every per-device call holds the library's process-wide registry
 * lock for its whole duration, device exchanges included, so calls from
 * several threads run one after another. Each report exchange also holds
 * that focuser's cross-process lock, a flock() on its device node, shared by
 * every process that can open the node.
 * NBFocuserGetSDKVersion and NBFocuserSetLogLevel take no lock.
 *
 * Buffers are owned by the caller; nothing handed out needs freeing. A null
 * buffer or record pointer yields NB_ERROR_INVALID_PARAMETER once the id has
 * been found, before anything is sent.
 */
#ifndef NBFOCUSER_H
#define NBFOCUSER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define NBFOCUSER_API __attribute__((visibility("default")))
#else
#define NBFOCUSER_API
#endif

/* Result codes: value, name, meaning. One row each; the constants and the
 * library's name and message lookups are all derived from this list. */
#define NBFOCUSER_RESULT_CODES(X)                                                        \
    X(NB_SUCCESS, 0, "the call did what was asked")                                      \
    X(NB_ERROR_INVALID_ID, 1, "no focuser with that device id is registered")            \
    X(NB_ERROR_INVALID_PARAMETER, 2,                                                     \
      "an argument is out of range, or a reply or firmware package has the wrong form") \
    X(NB_ERROR_INVALID_STATE, 3, "the focuser reported no protocol version")             \
    X(NB_ERROR_COMMUNICATION, 5, "the focuser did not answer")                           \
    X(NB_ERROR_INVALID_SIZE, 12, "the firmware package's sizes do not match its length") \
    X(NB_ERROR_NOT_SUPPORTED, 13, "the firmware package format is not supported")        \
    X(NB_ERROR_FAILED, 64, "the focuser refused the command, or the firmware file cannot be used")

enum NBFocuserResult {
#define NBFOCUSER_RESULT_ENUM(name, value, text) name = value,
    NBFOCUSER_RESULT_CODES(NBFOCUSER_RESULT_ENUM)
#undef NBFOCUSER_RESULT_ENUM
};

/* Most focusers one scan registers; the id array of NBFocuserScan holds this many. */
#define MAX_FOCUSERS 32

/* Versions as the focuser reports them. Each word reads as three numbers,
 * bits 31-24, 23-16 and 15-8 (shown "a.b.c"); bits 7-0 are kept but unused.
 * buildText is the firmware's 24 bytes as sent, not necessarily terminated. */
typedef struct NBFocuserVersion {
    uint32_t protocolVersion;
    uint32_t hardwareVersion;
    uint32_t firmwareVersion;
    char buildText[24];
} NBFocuserVersion;

/* The protocol generation a focuser speaks, from its protocolVersion as the
 * library decides it: 0 when the focuser reported none (status and
 * configuration are then refused with NB_ERROR_INVALID_STATE), 1 up to and
 * including version 16.0.3, 2 above it. A macro, so that programs and the
 * library share the one rule without another export. */
#define NBFOCUSER_LAST_GENERATION1_PROTOCOL 0x10000300u
#define NBFOCUSER_GENERATION_OF(protocolVersion)                                         \
    ((uint32_t)(protocolVersion) == 0u                                        ? 0        \
     : (uint32_t)(protocolVersion) <= NBFOCUSER_LAST_GENERATION1_PROTOCOL ? 1        \
                                                                              : 2)

/* Status record. Temperatures are hundredths of a degree Celsius; the other
 * values are the focuser's own, passed through unchanged (bytes and 16-bit
 * values widened without sign). Fields a focuser's generation does not
 * report are 0; sensorTemperature is INT32_MIN when there is no reading. */
typedef struct NBFocuserStatus {
    int32_t thermistorTemperature;
    int32_t sensorTemperature;
    uint32_t statusByte8;
    uint32_t statusInt10;
    uint32_t statusByte9;
    uint32_t statusByte14;
    uint32_t statusByte15;
    uint32_t statusShort16;
    uint32_t statusShort18;
    uint32_t reserved[18];
    int32_t secondThermistorTemperature;
    uint32_t statusByte39;
} NBFocuserStatus;

/* Configuration record, read and written as a whole. Each name gives the
 * value's wire form (Int: 32-bit word, Byte: one byte) and payload offset.
 * Byte fields read as 0-255; on a write only their low 8 bits are sent.
 * Generation-1 focusers do not store configByte18 and later fields. */
typedef struct NBFocuserConfig {
    int32_t configInt0;
    int32_t configInt4;
    int32_t configInt8;
    int32_t configByte12;
    int32_t configByte13;
    int32_t configByte14;
    int32_t configByte15;
    int32_t configByte16;
    int32_t configByte17;
    int32_t configByte18;
    int32_t configInt19;
    int32_t configByte23;
    int32_t configByte24;
} NBFocuserConfig;

#ifdef __cplusplus
static_assert(sizeof(NBFocuserVersion) == 36, "NBFocuserVersion layout");
static_assert(sizeof(NBFocuserStatus) == 116, "NBFocuserStatus layout");
static_assert(sizeof(NBFocuserConfig) == 52, "NBFocuserConfig layout");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(NBFocuserVersion) == 36, "NBFocuserVersion layout");
_Static_assert(sizeof(NBFocuserStatus) == 116, "NBFocuserStatus layout");
_Static_assert(sizeof(NBFocuserConfig) == 52, "NBFocuserConfig layout");
#endif

/* ---- Discovery and lifetime ---------------------------------------------- */

/**
 * Enumerate the attached focusers and register them.
 * count: receives the number of focusers found (0 to MAX_FOCUSERS).
 * ids:   array of MAX_FOCUSERS entries; receives their ids in enumeration
 *        order; entries past *count are left as they were.
 * Focusers registered before keep their ids if they still answer; the others
 * get new ids. Takes the registry lock after enumerating; talks to every
 * focuser found: one query for a registered focuser, two for a new one, and
 * about 110 ms for each query that goes unanswered.
 * Returns NB_SUCCESS, or NB_ERROR_INVALID_PARAMETER (nothing changed) when a
 * pointer is null.
 */
NBFOCUSER_API int NBFocuserScan(int* count, int* ids);

/**
 * Hand the focuser the host's millisecond tick count. Optional: no other call
 * needs it. Returns NB_SUCCESS for any registered id, even when the focuser
 * does not answer (the failures are only logged), else NB_ERROR_INVALID_ID.
 */
NBFOCUSER_API int NBFocuserOpen(int id);

/** Check the id; sends and releases nothing. NB_SUCCESS or NB_ERROR_INVALID_ID. */
NBFOCUSER_API int NBFocuserClose(int id);

/* ---- Library ------------------------------------------------------------- */

/**
 * Write the SDK version text "2.0.2" and its zero into version (32 bytes or
 * more). Returns NB_SUCCESS, or NB_ERROR_INVALID_PARAMETER when version is null.
 */
NBFOCUSER_API int NBFocuserGetSDKVersion(char* version);

/**
 * Set the log level: 0 nothing, 1 errors, 2 (initial) and 3 errors and
 * information. Lines go to syslog at LOG_DEBUG. Returns
 * NB_ERROR_INVALID_PARAMETER for a level outside 0 to 3 (level unchanged).
 */
NBFOCUSER_API int NBFocuserSetLogLevel(int level);

/* ---- Identity ------------------------------------------------------------ */

/**
 * Ask the focuser for its product model. model: 33 bytes or more; receives
 * the 32-byte field and a zero. Results: NB_SUCCESS, NB_ERROR_INVALID_ID,
 * NB_ERROR_INVALID_PARAMETER (bad reply), NB_ERROR_COMMUNICATION. On failure
 * nothing is written.
 */
NBFOCUSER_API int NBFocuserGetProductModel(int id, char* model);

/**
 * Ask the focuser for its versions and log them. On failure the record is
 * not written. Results as NBFocuserGetProductModel.
 */
NBFOCUSER_API int NBFocuserGetVersion(int id, NBFocuserVersion* version);

/**
 * Read the serial number. serialNumber: 33 bytes or more; receives the
 * 32-byte field and a zero. On success the number is also logged
 * (information level). Results as NBFocuserGetProductModel. This and the
 * other four name calls work whatever protocol version the focuser reports.
 */
NBFOCUSER_API int NBFocuserGetSerialNumber(int id, char* serialNumber);

/** Read the friendly name into name (33 bytes or more). Results as NBFocuserGetProductModel. */
NBFOCUSER_API int NBFocuserGetFriendlyName(int id, char* name);

/**
 * Write the friendly name: exactly the first 32 bytes of name are sent, the
 * bytes behind a terminating zero included. A name that begins with the
 * vendor's 8-byte serial-write key (chosen when the library is built;
 * compared case-sensitively) writes the serial number instead: the 24 bytes
 * behind the key, then 8 zero bytes; the friendly name stays as it was.
 * Results: NB_SUCCESS, NB_ERROR_INVALID_ID, NB_ERROR_INVALID_PARAMETER,
 * NB_ERROR_COMMUNICATION, NB_ERROR_FAILED (the focuser refused it).
 */
NBFOCUSER_API int NBFocuserSetFriendlyName(int id, const char* name);

/** Read the Bluetooth name into name (33 bytes or more). Results as NBFocuserGetProductModel. */
NBFOCUSER_API int NBFocuserGetBluetoothName(int id, char* name);

/** Write the Bluetooth name from the first 32 bytes of name. Results as NBFocuserSetFriendlyName. */
NBFOCUSER_API int NBFocuserSetBluetoothName(int id, const char* name);

/* ---- Motion ---------------------------------------------------------------
 * Each sends one command and returns when the focuser has answered, without
 * waiting for a movement to end. Arguments are sent unchecked. Results:
 * NB_SUCCESS, NB_ERROR_INVALID_ID, NB_ERROR_INVALID_PARAMETER (bad reply),
 * NB_ERROR_COMMUNICATION, NB_ERROR_FAILED (the focuser refused it). */

/** Move by a signed distance. */
NBFOCUSER_API int NBFocuserMove(int id, int distance);
/** Move to an absolute position. */
NBFOCUSER_API int NBFocuserMoveTo(int id, int position);
/** Stop a movement. */
NBFOCUSER_API int NBFocuserStopMove(int id);
/** Declare the current position to be position, without moving. */
NBFOCUSER_API int NBFocuserSyncPosition(int id, int position);
/** Declare the current position to be zero. */
NBFOCUSER_API int NBFocuserSetZeroPosition(int id);
/** Clear the stall flag. */
NBFOCUSER_API int NBFocuserClearStall(int id);
/** Restore the focuser's factory settings. */
NBFOCUSER_API int NBFocuserFactoryReset(int id);

/* ---- Status and configuration -------------------------------------------- */

/**
 * Read the status record; every field is written on success, none on
 * failure. Results: NB_SUCCESS, NB_ERROR_INVALID_ID,
 * NB_ERROR_INVALID_PARAMETER, NB_ERROR_INVALID_STATE (the focuser reported no
 * protocol version when it was found), NB_ERROR_COMMUNICATION.
 */
NBFOCUSER_API int NBFocuserGetStatus(int id, NBFocuserStatus* status);

/** Read the configuration record; all 13 fields are written on success. Results as NBFocuserGetStatus. */
NBFOCUSER_API int NBFocuserGetConfig(int id, NBFocuserConfig* config);

/**
 * Write the whole configuration record. Nothing is read back. Results as
 * NBFocuserGetStatus, plus NB_ERROR_FAILED when the focuser refuses it.
 */
NBFOCUSER_API int NBFocuserSetConfig(int id, const NBFocuserConfig* config);

/* ---- Firmware --------------------------------------------------------------
 * Both hold the registry lock for the whole upload (up to 1,792 exchanges). */

/**
 * Upload a firmware package: a 24-byte little-endian header ("nbfw", format
 * 1, header size, device code, image version, image size) and the image,
 * which runs from the header size to the end of the package. length: the
 * package's size in bytes; package is read only during the call. An image
 * of 0 bytes succeeds without sending anything.
 * Results: NB_SUCCESS, NB_ERROR_INVALID_ID, NB_ERROR_INVALID_PARAMETER
 * (shorter than 16 bytes, wrong tag or device, image too big, or refused by
 * the focuser), NB_ERROR_COMMUNICATION, NB_ERROR_INVALID_SIZE (shorter than
 * the 24-byte header, header size below 24 or past the end, or an image size
 * other than what follows the header),
 * NB_ERROR_NOT_SUPPORTED (format version other than 1).
 */
NBFOCUSER_API int NBFocuserFirmwareUpgrade(int id, const unsigned char* package, int length);

/**
 * Upload the fixed firmware image file of the focuser's model (paths set
 * when the library is built). The file must be a regular file, not a link;
 * it is locked exclusively (flock) while it is read and closed before the
 * upload starts. An empty file succeeds without sending anything. Results:
 * NB_SUCCESS, NB_ERROR_INVALID_ID, NB_ERROR_INVALID_PARAMETER (refused by
 * the focuser), NB_ERROR_COMMUNICATION, NB_ERROR_FAILED (the file is
 * missing, held by another opener, not a regular file, too big for the
 * model, or cannot be read).
 */
NBFOCUSER_API int NBFocuserUpgrade(int id);

#ifdef __cplusplus
}
#endif

#endif /* NBFOCUSER_H */
