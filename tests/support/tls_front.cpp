/*
 * Makes a throwaway certificate authority and a server certificate signed by it, then ends TLS on
 * a loopback port and copies the decrypted bytes to a plain backend and the answers back. The
 * constructor finishes the keys, certificates and server context before it opens a socket, and
 * starts the acceptor thread last. That thread gives each connection a thread of its own, which
 * does the handshake, connects to the backend and relays until one side closes. Both kinds of
 * thread poll the stop pipe; the byte that stop() writes is not read back, so it stays there and
 * wakes them all.
 */
#include "tls_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "fake_site.h"

namespace tianqi::test {
namespace {

// Bounds the poll in relay and, divided by 1000, the socket timeouts in handle_connection (30
// seconds). Keep it at 1000 or more: a timeval of zero means no timeout at all.
constexpr int kIdleTimeoutMs = 30'000;

// Reports the oldest entry of this thread's OpenSSL error queue, which ERR_get_error also removes.
[[noreturn]] void fail(const std::string& what) {
  char detail[256] = "";
  ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
  throw std::runtime_error("tls front: " + what + ": " + detail);
}

// The freeing function is a template argument, so it must return void and the deleter holds no
// state.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Session = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("EVP_EC_gen");
  return key;
}

// The context names both certificates because "hash" is worked out from the subject and "keyid"
// from the issuer. X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || !X509_add_ext(certificate, extension, -1)) fail("extension");
  X509_EXTENSION_free(extension);
}

// A certificate for `name`, valid from a day ago for a week, signed by
// `issuer_key` (its own key where `issuer` is null: the authority itself).
Certificate new_certificate(EVP_PKEY* key, const char* name, long serial, X509* issuer,
                            EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new());
  if (!certificate) fail("X509_new");
  X509* c = certificate.get();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
  // Must come before the subject key identifier below, which is a hash of this key.
  X509_set_pubkey(c, key);
  X509_NAME* subject = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // An authority names itself as issuer, so its issuer and subject are equal.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : c;
  if (issuer) {
    add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(c, signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host they asked for against these names, so both ways of addressing the
    // loopback site pass.
    add_extension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  } else {
    add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  add_extension(c, signer, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier, so the authority has to be complete before a site
  // certificate is made.
  if (issuer) add_extension(c, signer, NID_authority_key_identifier, "keyid");
  // Signing comes last because the signature covers every field and extension set above.
  if (!X509_sign(c, issuer_key, EVP_sha256())) fail("X509_sign");
  return certificate;
}

std::string pem_of(X509* certificate) {
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), certificate)) fail("PEM_write_bio_X509");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The buffer belongs to the BIO and has no terminating zero, so it is copied by length before
  // the BIO goes.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string der_of(X509* certificate) {
  unsigned char* data = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself and leaves it to the caller to
  // free.
  const int size = i2d_X509(certificate, &data);
  if (size <= 0) fail("i2d_X509");
  std::string der(reinterpret_cast<char*>(data), static_cast<std::size_t>(size));
  OPENSSL_free(data);
  return der;
}

// Passes bytes both ways between the TLS session on `fd` and `plain`.
void relay(SSL* session, int fd, int plain, int stop_fd) {
  char chunk[16 * 1024];
  for (;;) {
    // One TLS record can hold more than has been read so far. Such bytes already sit in the
    // session, where poll on the socket would not show them, so they are drained before waiting
    // again.
    if (SSL_pending(session) == 0) {
      pollfd fds[3] = {{fd, POLLIN, 0}, {plain, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      const int n = poll(fds, 3, kIdleTimeoutMs);
      if (n < 0 && errno == EINTR) continue;
      // Ends on a timeout, a poll error or a stop request.
      if (n <= 0 || fds[2].revents != 0) return;
      // A hang-up or error also sets revents; recv then returns 0 or less and ends the relay.
      if (fds[1].revents != 0) {
        const ssize_t got = recv(plain, chunk, sizeof chunk, 0);
        if (got <= 0 || SSL_write(session, chunk, static_cast<int>(got)) <= 0) return;
      }
      if (fds[0].revents == 0) continue;
    }
    const int got = SSL_read(session, chunk, sizeof chunk);
    if (got <= 0) return;
    // MSG_NOSIGNAL turns a closed backend into an error return instead of a SIGPIPE that would end
    // the test process.
    if (send(plain, chunk, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
  }
}

}  // namespace

// Defined here so that the header needs no OpenSSL types. The destructor must stay in this file
// too, since unique_ptr needs the complete type to delete it.
struct TlsFront::Keys {
  Context context;
};

TlsFront::TlsFront(std::uint16_t backend_port) : backend_port_(backend_port) {
  const Key authority_key = new_key();
  const Certificate authority = new_certificate(authority_key.get(), "tianqi test authority", 1,
                                                nullptr, authority_key.get());
  const Key site_key = new_key();
  const Certificate site =
      new_certificate(site_key.get(), "localhost", 2, authority.get(), authority_key.get());
  authority_pem_ = pem_of(authority.get());
  authority_der_ = der_of(authority.get());

  keys_ = std::make_unique<Keys>();
  keys_->context.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* context = keys_->context.get();
  // The context takes its own references to the certificates and the key, so the local owners may
  // go when the constructor returns.
  if (context == nullptr || !SSL_CTX_use_certificate(context, site.get()) ||
      !SSL_CTX_use_PrivateKey(context, site_key.get()) ||
      !SSL_CTX_add1_chain_cert(context, authority.get())) {
    fail("server context");
  }

  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("tls front: pipe2");
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose; getsockname then writes the chosen port back into address.
  if (listen_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run for a constructor that throws, so the descriptors are closed
    // here.
    if (listen_fd_ >= 0) close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    throw std::runtime_error("tls front: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsFront::~TlsFront() { stop(); }

void TlsFront::stop() {
  // After the first call the acceptor is no longer joinable, so a second call closes nothing
  // twice.
  if (!acceptor_.joinable()) return;
  stopping_ = true;
  const char byte = 'x';
  while (write(stop_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // Once the acceptor has ended nobody adds to connections_, so the loop below can walk it without
  // the mutex.
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  connections_.clear();
  // Closed only after every thread that polls these descriptors has been joined.
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void TlsFront::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    const int n = poll(fds, 2, 1000);
    if (n < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    // An interrupted poll also comes here, with revents still zero, and goes round again.
    if (n <= 0 || fds[0].revents == 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { handle_connection(fd); });
  }
}

void TlsFront::handle_connection(int fd) {
  // A client that stops halfway through the handshake is given up.
  const timeval limit{kIdleTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  Session session(SSL_new(keys_->context.get()));
  if (session && SSL_set_fd(session.get(), fd) == 1 && SSL_accept(session.get()) == 1) {
    // Connected only after the handshake, so a client that breaks it off over the certificate
    // leaves no trace at the backend.
    if (const int plain = connect_loopback(backend_port_); plain >= 0) {
      relay(session.get(), fd, plain, stop_pipe_[0]);
      close(plain);
    }
    SSL_shutdown(session.get());
  }
  // The session uses fd but does not own it: free the session first, then close the descriptor.
  session.reset();
  close(fd);
}

}  // namespace tianqi::test
