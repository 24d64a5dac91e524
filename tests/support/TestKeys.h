// Key pairs for the tests of signed archives, made with `openssl genpkey`. Test fixtures only:
// nothing outside the tests trusts them.
#pragma once

namespace testing_support {

/// The key the signed-flow tests trust (Ed25519).
inline constexpr char kTrustedPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIInSFzq8Wt3C4I4SqM/XfTAiAW9HhQwHDshNn8zkv4O4\n"
    "-----END PRIVATE KEY-----\n";
inline constexpr char kTrustedPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAavfF7C1WqZK73gcfCyvlSkj/WsSo2eNERBI0pDKtReU=\n"
    "-----END PUBLIC KEY-----\n";

/// Another Ed25519 key, trusted by nobody.
inline constexpr char kOtherPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEvQv+8TSir6+QAcPbF5hmGbMDKhLNSAQdTZ9Q7qW5Qw\n"
    "-----END PRIVATE KEY-----\n";
inline constexpr char kOtherPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEACc/OFSq1Lg7cNGDWJHOQhAe7rRw0MLS0+A1qRiONqJs=\n"
    "-----END PUBLIC KEY-----\n";

/// A key of another algorithm (EC P-256), which signing and trusting both refuse.
inline constexpr char kEcPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgaysmAU5GAlAwuwsh\n"
    "bHJbFUi9teLGGXlGzhMaEqcXJJ6hRANCAATTuEhKl3k9xpQaF9EMeWaMaDMCjI0C\n"
    "y24BlJ3LRcD7zaV1lIqnFs05xiqTrjiZ4pxUktQL1hchHPfzN2hETBJs\n"
    "-----END PRIVATE KEY-----\n";
inline constexpr char kEcPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE07hISpd5PcaUGhfRDHlmjGgzAoyN\n"
    "AstuAZSdy0XA+82ldZSKpxbNOcYqk644meKcVJLUC9YXIRz38zdoREwSbA==\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace testing_support
