/* lexnorm: spoken-form to written-form text normalisation and back.
 * Strings in and out are NUL-terminated UTF-8. Strings returned by the
 * library are released with lexnorm_free_string. */
#ifndef LEXNORM_H
#define LEXNORM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text, owned by the library (do not free). */
const char *lexnorm_version(void);

/* Releases a string returned by the library. NULL is accepted. */
void lexnorm_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif
