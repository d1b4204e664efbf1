#pragma once

namespace orva {

// What the client offers in each algorithm family: what OpenSSH 9.2's client offers by default, in its
// order, less what libssh 0.10 does not implement (sntrup761x25519-sha512 key exchange, umac MACs) and
// less host certificates (no certificate authority is known for a controller, so a certificate could be
// trusted no further than the plain key the server also has). Nothing OpenSSH refuses by default is
// offered: no SHA-1 key exchange, no ssh-rsa signatures, no CBC ciphers. A server the stock client logs
// in to therefore finds its algorithms here; libssh's own defaults leave out hmac-sha1, which older
// controllers need.
namespace sshAlgorithms {

inline constexpr const char* keyExchange =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
inline constexpr const char* hostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,sk-ssh-ed25519@openssh.com,"
    "sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256";
inline constexpr const char* ciphers =
    "chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr,aes128-gcm@openssh.com,"
    "aes256-gcm@openssh.com";
inline constexpr const char* macs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,hmac-sha2-256,"
    "hmac-sha2-512,hmac-sha1";

}  // namespace sshAlgorithms

}  // namespace orva
