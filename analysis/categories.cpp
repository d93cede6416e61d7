/*
 * Holds the fixed table that ties category keys to labels and sample descriptions, and turns those
 * descriptions into vectors that documents can be scored against. The analysis run passes its
 * embedder in once; the samples of one category are embedded, added up and scaled to unit length.
 * The result keeps the table's order and borrows its keys, so it stays valid as long as the static
 * table does. Looking up a label reads the same table and needs no embedder.
 */
#include "analysis/categories.hpp"

#include <algorithm>

#include "analysis/score.hpp"

namespace tavix_analysis {

// The array size is fixed at nine: a tenth entry would not compile, while a missing one would
// leave an empty category behind without a warning. The header's extern declaration gives this
// const object external linkage, so it must be included here. The descriptions are input to the
// embedder, so editing one moves its category's vector.
const std::array<Category, 9> CATEGORIES = {{
    {"invoice",
     "Invoice",
     {"Invoice number, invoice date, amount due and payment terms for goods or services supplied.",
      "Please pay this invoice within 30 days. Total due, VAT, bank details for payment.",
      "Facture: numéro de facture, montant à payer, TVA, date d'échéance.",
      "Rechnung: Rechnungsnummer, Betrag, Mehrwertsteuer, zahlbar innerhalb von 14 Tagen."}},
    {"receipt",
     "Receipt",
     {"Receipt for your purchase. Thank you for shopping with us. Items, subtotal, tax, total paid by card or cash.",
      "Payment received. Receipt number, date of purchase, amount paid, payment method.",
      "Reçu de paiement: merci de votre achat, total payé par carte.",
      "Quittung und Kassenbon: vielen Dank für Ihren Einkauf, Summe bezahlt."}},
    {"letter",
     "Letter",
     {"Dear Sir or Madam, I am writing to you about the matter below. Yours sincerely.",
      "Dear Mr Smith, thank you for your letter. I look forward to hearing from you. Kind regards.",
      "Madame, Monsieur, je vous écris au sujet de. Veuillez agréer mes salutations distinguées.",
      "Sehr geehrte Damen und Herren, ich schreibe Ihnen wegen. Mit freundlichen Grüßen."}},
    {"contract",
     "Contract",
     {"This agreement is made between the parties. The terms and conditions, obligations, term and termination of this contract.",
      "The parties agree as follows. Governing law, liability, signatures of both parties and date of signing.",
      "Contrat entre les parties: conditions générales, durée, résiliation, signatures.",
      "Vertrag zwischen den Parteien: Vertragsbedingungen, Laufzeit, Kündigung, Unterschriften."}},
    {"tax",
     "Tax",
     {"Tax return and tax assessment for the tax year. Income, deductions, taxable amount, tax payable to the revenue authority.",
      "Self assessment, income tax, capital gains, tax code and tax refund.",
      "Déclaration de revenus et avis d'imposition: impôt sur le revenu, montant imposable.",
      "Steuererklärung und Steuerbescheid: Einkommensteuer, zu versteuerndes Einkommen."}},
    {"medical",
     "Medical",
     {"Medical report from the hospital or doctor: patient, diagnosis, treatment, prescription and test results.",
      "Appointment with the clinic, referral letter, blood test results, medication and dosage.",
      "Rapport médical: patient, diagnostic, ordonnance, résultats d'analyses.",
      "Arztbrief und Befund: Patient, Diagnose, Behandlung, Rezept, Laborwerte."}},
    {"insurance",
     "Insurance",
     {"Insurance policy schedule: policy number, cover, excess, premium, renewal date and claims.",
      "Your home, car or travel insurance certificate. Sum insured, insured person, insurer, how to make a claim.",
      "Police d'assurance: numéro de contrat, garanties, franchise, prime annuelle.",
      "Versicherungspolice: Versicherungsnummer, Deckung, Selbstbeteiligung, Prämie."}},
    {"manual",
     "Manual",
     {"User manual and instructions. Safety information, installation, operation, troubleshooting and specifications of the product.",
      "Installation guide: how to set up the device, step by step, warnings, maintenance and warranty.",
      "Manuel d'utilisation: instructions d'installation, consignes de sécurité, dépannage.",
      "Bedienungsanleitung: Sicherheitshinweise, Installation, Bedienung, Fehlerbehebung."}},
    {"cv",
     "CV",
     {"Curriculum vitae: personal profile, work experience, education, skills, languages and references.",
      "Résumé of a job applicant: employment history, qualifications, key skills, interests.",
      "Curriculum vitae: expérience professionnelle, formation, compétences, langues.",
      "Lebenslauf: Berufserfahrung, Ausbildung, Kenntnisse, Sprachen."}},
}};
namespace categories {

std::optional<std::string_view> name_of(std::string_view key) {
  for (const Category& c : CATEGORIES) {
    // The label is a view of static text, so the caller may keep it without copying.
    if (c.key == key) return c.label;
  }
  return std::nullopt;
}

// Embeds the descriptions one after another, so a full build costs 36 embed calls. Nothing partial
// is returned: an error in the last category discards the vectors already built.
tavix_core::Result<std::vector<CategoryVec>, std::string> category_vectors(Embedder& embedder) {
  std::vector<CategoryVec> out;
  out.reserve(CATEGORIES.size());
  for (const Category& c : CATEGORIES) {
    // Stays empty if the embedder gives empty vectors for all four texts; the category is still
    // pushed below, so positions keep matching the table.
    std::vector<float> sum;
    bool started = false;
    for (std::string_view text : c.descriptions) {
      auto v = embedder.embed(text);
      if (!v) return tavix_core::fail(std::move(v).error());
      if (!started) {
        // An empty first vector starts nothing: the next one does.
        if (v->empty()) continue;
        // The first non-empty vector is taken over whole and fixes the length of the sum.
        sum = std::move(*v);
        started = true;
        continue;
      }
      // Guards against vectors of different lengths: with a sum of 4 numbers and a vector of 3,
      // the first 3 are added and the fourth stays as it was.
      const size_t n = std::min(sum.size(), v->size());
      for (size_t i = 0; i < n; ++i) sum[i] += (*v)[i];
    }
    // No division by the number of texts is needed, since scaling to unit length cancels it: the
    // sum (6, 8) and the mean (1.5, 2) both become (0.6, 0.8).
    score::normalize(sum);
    out.push_back(CategoryVec{c.key, std::move(sum)});
  }
  return out;
}

}  // namespace categories
}  // namespace tavix_analysis
