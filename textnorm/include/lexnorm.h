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

/* ---- Written-to-spoken normalisation (hand-written English rules) ---------
 * Each returns a new string to release with lexnorm_free_string, or NULL when
 * the input is NULL or not valid UTF-8. Empty input gives "". */

/* Spoken form of one written expression ("$5.25" -> "five dollars twenty five
 * cents"); text that no rule reads comes back trimmed. */
char *lexnorm_tn_normalize(const char *input);

/* Spoken form of a written sentence: every span that a rule reads is replaced,
 * everything else is kept, with white space collapsed to single spaces. */
char *lexnorm_tn_normalize_sentence(const char *input);

/* ---- end of written-to-spoken normalisation ------------------------------ */

#ifdef __cplusplus
}
#endif

#endif
