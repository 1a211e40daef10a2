# Names reserved for examples and tests, which no forecast website has
# (RFC 2606, RFC 6761): example.com, .org and .net, and the .test, .example,
# .invalid and localhost domains.
function(tianqi_is_reserved_host host result)
  string(TOLOWER "${host}" host)
  string(REGEX REPLACE "\\.$" "" host "${host}")
  if(host MATCHES "(^|\\.)(example\\.(com|org|net)|test|example|invalid|localhost)$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
