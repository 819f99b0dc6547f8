// The test identity provider set up for a service: a certificate made for the test, the web
// client's secret in a file, the people who can sign in, and the options that point the service
// at the provider and make it trust that certificate.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startIdentityProvider, testCertificate } from "./identity-provider.js";

// `people` are { email, password, name }.
export async function startTestProvider(folder, people) {
  const certificate = await testCertificate(folder);
  const secretFile = path.join(folder, "client-secret");
  const client = { id: "tarvel-budget-web", secret: "s3cret-for-this-test-only", redirects: [] };
  writeFileSync(secretFile, client.secret, { mode: 0o600 });
  const provider = await startIdentityProvider(certificate, {
    client,
    users: Object.fromEntries(people.map((p) => [p.email, { password: p.password, name: p.name }])),
  });
  return {
    certificate,
    provider,
    serviceArgs: [
      "--issuer",
      provider.origin,
      "--client-id",
      client.id,
      "--client-secret-file",
      secretFile,
      "--identity-ca-file",
      certificate.cert,
    ],
    // The provider sends people back only to the service's own callback at `origin`.
    acceptService(origin) {
      client.redirects.push(`${origin}/auth/callback`);
    },
    close: () => provider.close(),
  };
}
