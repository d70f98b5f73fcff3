#!/usr/bin/env node
// Runs one of the npm verifiers over a list of addresses with a fixed number of checks in flight
// (a simple promise pool), pointed at a simulated DNS server, for the side-by-side benchmark.
//
//   node verifica_pari.cjs MODULES PACKAGE DNS CONCURRENCY LIST RESULTS
//
// MODULES is the node_modules folder the packages were installed into, PACKAGE
// deep-email-validator or email-deep-validator, DNS the 127.x address of the DNS server, LIST one
// address per line. RESULTS receives one line per address: address TAB valid|invalid|unknown TAB
// detail. Standard output gets one line: "seconds S valid V invalid I unknown U", where S counts
// the pool only (loading node and the package is left out, which favours the package).
'use strict';

const dns = require('dns');
const fs = require('fs');
const path = require('path');

const [modules, pacchetto, serverDns, concorrenzaTesto, lista, risultati] = process.argv.slice(2);
if (!risultati) {
  process.stderr.write('usage: verifica_pari.cjs MODULES PACKAGE DNS CONCURRENCY LIST RESULTS\n');
  process.exit(2);
}
const concorrenza = Number.parseInt(concorrenzaTesto, 10);
if (!(concorrenza > 0)) {
  process.stderr.write(`bad concurrency ${concorrenzaTesto}\n`);
  process.exit(2);
}

// Both packages look MX records up through the module-wide resolver of 'dns'. They connect to the
// exchanger by the name the MX record gives; the benchmark's records name dotted 127.x addresses,
// which net.connect uses as they are, so no other name is ever looked up.
dns.setServers([serverDns]);

const MITTENTE = 'verifica@bench.orvalis.test';

// Each verifier's own verdict mapped to valid / invalid / unknown, with its reason kept for a look.
function verificatore(nome) {
  const modulo = require(path.join(modules, nome));
  if (nome === 'deep-email-validator') {
    const validate = modulo.validate || modulo.default || modulo;
    return async (indirizzo) => {
      const r = await validate({
        email: indirizzo,
        sender: MITTENTE,
        validateRegex: true,
        // Local checks, kept on as a user has them; the list's TLD is made known to the typo
        // check, which would otherwise suggest ".be" for ".bench".
        validateTypo: true,
        additionalTopLevelDomains: ['bench'],
        validateDisposable: true,
        validateMx: true,
        validateSMTP: true,
      });
      if (r.valid) return ['valid', ''];
      const motivo = (r.validators[r.reason] && r.validators[r.reason].reason) || '';
      // A refused mailbox and a failed local or DNS check are verdicts; anything else at the
      // SMTP step (a time-out, a closed connection, another code) leaves the address unknown.
      if (r.reason !== 'smtp' || motivo === 'Mailbox not found.') return ['invalid', `${r.reason}: ${motivo}`];
      return ['unknown', `${r.reason}: ${motivo}`];
    };
  }
  if (nome === 'email-deep-validator') {
    const logger = require(path.join(modules, 'loglevel'));
    logger.setLevel('silent');
    const v = new modulo({ logger });
    return async (indirizzo) => {
      const r = await v.verify(indirizzo);
      const dettaglio = `wellFormed=${r.wellFormed} validDomain=${r.validDomain} validMailbox=${r.validMailbox}`;
      if (r.validMailbox === true) return ['valid', dettaglio];
      if (!r.wellFormed || r.validDomain === false || r.validMailbox === false) return ['invalid', dettaglio];
      return ['unknown', dettaglio];
    };
  }
  throw new Error(`unknown package ${nome}`);
}

async function main() {
  const verifica = verificatore(pacchetto);
  const indirizzi = fs
    .readFileSync(lista, 'utf8')
    .split(/\r?\n/)
    .filter((l) => l.length > 0);
  const esiti = new Array(indirizzi.length);
  let prossimo = 0;
  const lavoratore = async () => {
    while (prossimo < indirizzi.length) {
      const i = prossimo++;
      try {
        esiti[i] = await verifica(indirizzi[i]);
      } catch (e) {
        esiti[i] = ['unknown', `exception: ${e && e.message}`];
      }
    }
  };
  const inizio = process.hrtime.bigint();
  await Promise.all(Array.from({ length: Math.min(concorrenza, indirizzi.length) }, lavoratore));
  const secondi = Number(process.hrtime.bigint() - inizio) / 1e9;

  const conta = { valid: 0, invalid: 0, unknown: 0 };
  const righe = indirizzi.map((a, i) => {
    conta[esiti[i][0]]++;
    return `${a}\t${esiti[i][0]}\t${esiti[i][1].replace(/[\t\r\n]/g, ' ')}`;
  });
  fs.writeFileSync(risultati, righe.join('\n') + '\n');
  process.stdout.write(
    `seconds ${secondi.toFixed(3)} valid ${conta.valid} invalid ${conta.invalid} unknown ${conta.unknown}\n`
  );
}

main().then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`${e && e.stack ? e.stack : e}\n`);
    process.exit(1);
  }
);
